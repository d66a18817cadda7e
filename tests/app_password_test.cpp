// The password check: capitals, empty entries, both header values, the key it leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "console/console.h"
#include "image/image.h"
#include "platform/sim/sim.h"

namespace {

struct PasswordRun {
    int result;
    u16 key;
    std::string output;
};

// Runs CheckPassword against a header made for `password`, with `hashDelta` added to the
// stored forward hash, and the keys given.
PasswordRun Check(const std::string& password, const std::string& keys, u16 hashDelta = 0) {
    program_state::Fresh();
    sim::SetKeys(keys);
    PasswordRun run{};
    int routine = sim::RunRoutine([&] {
        Header = fixture::Header1440();
        Header.passwordCrc = password.empty() ? 0 : oracle::Crc16(password);
        Header.passwordHash = (u16)(oracle::ForwardHash(password) + hashDelta);
        CipherKey = Header.passwordCrc;
        run.result = CheckPassword();
        run.key = CipherKey;
        return 0;
    });
    EXPECT_EQ(routine, 0) << "the password check wanted more keys";
    run.output = sim::ConsoleText();
    return run;
}

std::string Prompt() { return fixture::Message(MSG_PASSWORD); }
std::string Wrong() { return fixture::Message(MSG_BAD_PASSWORD); }
std::string Newline() { return fixture::Message(MSG_NEWLINE); }

TEST(CheckPassword, NoPasswordAsksNothing) {
    PasswordRun run = Check("", "");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.key, 0);
    EXPECT_EQ(run.output, "");
}

struct AcceptCase {
    std::string password;  // as the image maker stored it
    std::string typed;
};

class AcceptTest : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(AcceptTest, RightPasswordCompletesTheKey) {
    const AcceptCase& c = GetParam();
    PasswordRun run = Check(c.password, c.typed + "\r");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.key, (u16)(oracle::Crc16(c.password) ^ oracle::ReverseHash(c.password)));
    EXPECT_EQ(run.output, Prompt() + std::string(c.password.size(), '*') + Newline());
}

INSTANTIATE_TEST_SUITE_P(Passwords, AcceptTest,
                         ::testing::Values(AcceptCase{"SECRET", "SECRET"},
                                           AcceptCase{"SECRET", "secret"},
                                           AcceptCase{"MIXED 42!", "mIxEd 42!"},
                                           AcceptCase{"X", "x"},
                                           AcceptCase{"\x90\xE9\xFF", "\x90\xE9\xFF"},
                                           AcceptCase{"NINETEEN CHARACTERS", "nineteen characters"}));

TEST(CheckPassword, OneCharacterHashesByHand) {
    // Forward hash: the code itself; reverse hash: the code XOR FFFEh.
    PasswordRun run = Check("Q", "q\r");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.key, (u16)(oracle::Crc16("Q") ^ ('Q' ^ 0xFFFE)));
}

TEST(CheckPassword, EmptyEntryIsRejectedAndAskedAgain) {
    PasswordRun run = Check("SECRET", "\rsecret\r");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.output, Prompt() + Wrong() + Prompt() + "******" + Newline());
}

TEST(CheckPassword, RightCrcButWrongHashIsRejected) {
    PasswordRun run = Check("SECRET", "SECRET\r\x1b", /*hashDelta=*/1);
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.key, oracle::Crc16("SECRET")) << "the key is only completed by a right password";
    EXPECT_EQ(run.output, Prompt() + "******" + Wrong() + Prompt());
}

TEST(CheckPassword, WrongPasswordThenRightOne) {
    PasswordRun run = Check("SECRET", "secreT1\rSECRET\r");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.output, Prompt() + "*******" + Wrong() + Prompt() + "******" + Newline());
}

TEST(CheckPassword, EscOnEmptyLineCancels) {
    PasswordRun run = Check("SECRET", "SEC\x1b\x1b");
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.key, oracle::Crc16("SECRET"));
    EXPECT_EQ(run.output, Prompt() + "***\b \b\b \b\b \b");
}

TEST(CheckPassword, PasswordLongerThanNineteenIsCutAndFails) {
    // The twentieth character is refused, so a stored twenty-character password never matches.
    std::string twenty = "TWENTY CHARACTERS!!!";
    PasswordRun run = Check(twenty, twenty + "\r\x1b");
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.output, Prompt() + std::string(19, '*') + "\a" + Wrong() + Prompt());
}

// Looks for `needle` in the dead frames below the caller: the stack of the routines that have
// just returned. Only used on a thread of its own, whose whole stack is mapped.
__attribute__((noinline, no_sanitize_address)) bool DeadFramesHold(const std::string& needle) {
    volatile char mark = 0;
    const char* here = (const char*)&mark;
    const size_t depth = 32 * 1024;
    const char* low = here - depth;
    for (size_t i = 0; i + needle.size() <= depth; ++i) {
        size_t k = 0;
        while (k < needle.size() && low[i + k] == needle[k]) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

struct WipeCase {
    const char* name;
    std::string keys;
    int result;
};

class WipeTest : public ::testing::TestWithParam<WipeCase> {};

TEST_P(WipeTest, TypedPasswordIsGoneOnceChecked) {
    const WipeCase& c = GetParam();
    bool held = true;
    int result = 0;
    // Worked out here, so that no copy of the password lies in the frames that are searched.
    const u16 crc = oracle::Crc16("QZXJVW");
    const u16 hash = oracle::ForwardHash("QZXJVW");
    const std::string needle = "QZXJV";
    std::thread([&] {
        program_state::Fresh();
        sim::SetKeys(c.keys);
        ASSERT_EQ(sim::RunRoutine([&] {
            Header = fixture::Header1440();
            Header.passwordCrc = crc;
            Header.passwordHash = hash;
            CipherKey = Header.passwordCrc;
            result = CheckPassword();
            return 0;
        }), 0);
        held = DeadFramesHold(needle);
    }).join();
    EXPECT_EQ(result, c.result);
    EXPECT_FALSE(held) << "the typed password is still in memory";
}

INSTANTIATE_TEST_SUITE_P(Paths, WipeTest,
                         ::testing::Values(WipeCase{"Accepted", "qzxjvw\r", 0},
                                           WipeCase{"RejectedThenCancelled", "qzxjvwa\r\x1b", -1},
                                           WipeCase{"ClearedWithEscThenCancelled", "qzxjvw\x1b\x1b", -1}),
                         [](const ::testing::TestParamInfo<WipeCase>& info) { return std::string(info.param.name); });

}  // namespace
