// The write loop, run whole on the virtual PC: the start prompt, the volume lock, every track
// decoded, checked and written with its attempts, the progress, and every way out.
#include <algorithm>
#include <map>
#include <set>

#include "diskette_fixture.h"

namespace {

using namespace diskette_fixture;

struct Texts {
    std::string insert1, insert2, insert3, separator, done, writeFailed, cancelled, badImage;
    Texts()
        : insert1(MessageText(MSG_INSERT_1)),
          insert2(MessageText(MSG_INSERT_2)),
          insert3(MessageText(MSG_INSERT_3)),
          separator(MessageText(MSG_SEPARATOR)),
          done(MessageText(MSG_DONE)),
          writeFailed(MessageText(MSG_WRITE_FAILED)),
          cancelled(MessageText(MSG_CANCELLED)),
          badImage(MessageText(MSG_BAD_IMAGE)) {}
};

std::string LastWrite() {
    const auto& w = sim::ConsoleWrites();
    return w.empty() ? std::string() : w.back().text;
}

bool Printed(const std::string& text) {
    for (const sim::ConsoleWrite& w : sim::ConsoleWrites())
        if (w.text == text) return true;
    return false;
}

// Index in the log of the first event that matches, or -1.
long FirstEvent(const std::function<bool(const sim::Event&)>& match) {
    const auto& log = sim::Log();
    for (size_t i = 0; i < log.size(); ++i)
        if (match(log[i])) return (long)i;
    return -1;
}

// Index in the log of the n-th console write.
long LogIndexOfWrite(size_t n) {
    const auto& log = sim::Log();
    for (size_t i = 0; i < log.size(); ++i) {
        const sim::Event& e = log[i];
        if (e.service == 'D' && (e.function == 0x40 || e.function == 0x02 || e.function == 0x09) &&
            n-- == 0)
            return (long)i;
    }
    return -1;
}

// The machine's state after any run: nothing a real PC would punish, the system's table in
// vector 1Eh, every lock released.
void ExpectCleanMachine() {
    EXPECT_TRUE(sim::Violations().empty()) << sim::Violations()[0];
    EXPECT_TRUE(VectorIsSystemTable());
    EXPECT_EQ(HeldLocks(), 0);
}

TEST(DisketteWriteDisk, WritesTheWholeImageAfterThePrompt) {
    Texts t;
    WholeRun run;
    run.geometry.interleave = 2;
    run.geometry.skew = -1;
    run.geometry.firstMinus1 = 64;
    EXPECT_EQ(run.Go(), EXIT_OK) << sim::LogText();
    EXPECT_EQ(SavedRaw(run.geometry), ExpectedRaw(run.geometry));
    ExpectCleanMachine();

    // The prompt: five writes in a row, the density name and the drive between the pieces.
    std::vector<std::string> writes;
    for (const auto& w : sim::ConsoleWrites()) writes.push_back(w.text);
    auto at = std::find(writes.begin(), writes.end(), t.insert1);
    ASSERT_NE(at, writes.end());
    ASSERT_GE(writes.end() - at, 5);
    EXPECT_EQ(std::vector<std::string>(at, at + 5),
              (std::vector<std::string>{t.insert1, "high", t.insert2, "A:", t.insert3}));
    EXPECT_EQ(ProgressWrites(), (std::vector<std::string>{"\r 50 percent", "\r100 percent"}));
    EXPECT_EQ(LastWrite(), t.done);

    // Key, then preparation, separator, lock, first format, in this order.
    long key = FirstEvent([](const sim::Event& e) { return e.service == 'D' && e.function == 0x0C; });
    long media = FirstEvent([](const sim::Event& e) { return IsBios(e, 0x18); });
    auto after = std::find(at + 5, writes.end(), t.separator);
    ASSERT_NE(after, writes.end());
    long separator = LogIndexOfWrite((size_t)(after - writes.begin()));
    long lock = FirstEvent([](const sim::Event& e) { return e.service == 'D' && e.function == 0x440D; });
    long format = FirstEvent([](const sim::Event& e) { return IsBios(e, 0x05); });
    EXPECT_LT(key, media);
    EXPECT_LT(media, separator);
    EXPECT_LT(separator, lock);
    EXPECT_LT(lock, format);

    // Lock level 0, then the lock for formatting; two unlocks at the end.
    std::vector<std::string> ioctl;
    for (const sim::Event& e : sim::Log())
        if (e.service == 'D' && e.function == 0x440D)
            ioctl.push_back((e.minor == 0x4B ? "lock" + std::to_string(e.value) : "unlock") +
                            std::string(1, (char)('A' + e.drive)));
    EXPECT_EQ(ioctl, (std::vector<std::string>{"lock0A", "lock4A", "unlockA", "unlockA"}));
}

// A DOS without the IOCTL refuses the first call of each pair: no second call, writing goes on.
TEST(DisketteWriteDisk, LockRefusedWritesWithoutLock) {
    WholeRun run;
    run.before = [] {
        sim::SetFault([](const sim::Event& e) {
            return e.service == 'D' && e.function == 0x440D ? 0x01 : 0;
        });
    };
    EXPECT_EQ(run.Go(), EXIT_OK);
    EXPECT_EQ(SavedRaw(run.geometry), ExpectedRaw(run.geometry));
    int ioctl = 0;
    for (const sim::Event& e : sim::Log()) ioctl += e.service == 'D' && e.function == 0x440D;
    EXPECT_EQ(ioctl, 2);  // one lock, one unlock
}

TEST(DisketteWriteDisk, StartPromptKeys) {
    Texts t;
    struct Case {
        std::vector<int> keys;
        std::string typeAhead;
        int exit;
        bool cancelled;
    } cases[] = {
        {{'\r'}, "", EXIT_OK, false},
        {{27}, "", EXIT_NOT_DONE, true},
        {{'x', ' ', 'y', '\r'}, "", EXIT_OK, false},
        {{0, 0x3B, '\r'}, "", EXIT_OK, false},        // F1
        {{0, 0x1B, 0, 0x1C, '\r'}, "", EXIT_OK, false},  // Alt+], Alt+Enter: scan codes only
        {{'n', 27}, "", EXIT_NOT_DONE, true},
        {{'\r'}, "\x1b", EXIT_OK, false},              // type-ahead Esc is flushed
        {{27}, "\r", EXIT_NOT_DONE, true},
        {{sim::kBreak, '\r'}, "", EXIT_BREAK, false},  // Ctrl-Break at the prompt
    };
    for (const Case& c : cases) {
        WholeRun run;
        run.before = [&] {
            sim::SetKeys(c.keys);
            sim::SetTypeAhead(c.typeAhead);
        };
        EXPECT_EQ(run.Go(), c.exit) << sim::LogText();
        EXPECT_EQ(sim::KeysLeft(), 0u);
        EXPECT_EQ(Printed(t.cancelled), c.cancelled);
        if (c.cancelled) {
            EXPECT_EQ(LastWrite(), t.cancelled);
            EXPECT_TRUE(BiosCalls(0x18).empty()) << "drive prepared after Esc";
            EXPECT_EQ(FirstEvent([](const sim::Event& e) { return e.function == 0x440D; }), -1);
        }
        if (c.exit == EXIT_OK)
            EXPECT_EQ(SavedRaw(run.geometry), ExpectedRaw(run.geometry));
        else
            EXPECT_TRUE(BiosCalls(0x05).empty()) << "nothing formatted";
        ExpectCleanMachine();
    }
}

TEST(DisketteWriteDisk, CylindersWithoutDataAreFormattedAndVerifiedOnly) {
    struct Case {
        u8 cylinders, withData;
    } cases[] = {{3, 0}, {3, 1}, {2, 5}, {1, 1}};
    for (const Case& c : cases) {
        WholeRun run;
        run.geometry.cylinders = c.cylinders;
        run.geometry.withData = c.withData;
        EXPECT_EQ(run.Go(), EXIT_OK) << int(c.cylinders) << "/" << int(c.withData);
        EXPECT_EQ(SavedRaw(run.geometry), ExpectedRaw(run.geometry));
        int written = std::min(c.cylinders, c.withData) * run.geometry.heads;
        EXPECT_EQ((int)BiosCalls(0x03).size(), written);
        EXPECT_EQ((int)BiosCalls(0x04).size(), c.cylinders * run.geometry.heads);
        for (const sim::Event& e : BiosCalls(0x03)) EXPECT_LT(e.cylinder, c.withData);
        if (c.withData == 0) {
            // No record is read at all: no file read once the key is in.
            long key = FirstEvent([](const sim::Event& e) { return e.function == 0x0C; });
            const auto& log = sim::Log();
            for (size_t i = (size_t)key; i < log.size(); ++i)
                EXPECT_FALSE(log[i].service == 'D' && log[i].function == 0x3F) << log[i].text;
        }
        ExpectCleanMachine();
    }
}

TEST(DisketteWriteDisk, ProgressAfterEachCylinderOf80) {
    WholeRun run;
    run.geometry.sectors = 1;
    run.geometry.sizeCode = 0;
    run.geometry.cylinders = 80;
    run.geometry.withData = 0;
    ASSERT_EQ(run.Go(), EXIT_OK);
    std::vector<std::string> expected;
    for (int c = 1; c <= 80; ++c) {
        char s[16];
        std::snprintf(s, sizeof s, "\r%3d percent", c * 100 / 80);
        expected.push_back(s);
    }
    EXPECT_EQ(ProgressWrites(), expected);
    EXPECT_EQ(expected[3], "\r  5 percent");
    // Nothing is shown before the first cylinder is complete.
    long shown = FirstEvent([](const sim::Event& e) {
        return e.service == 'D' && e.function == 0x40 && e.text.find("percent") != std::string::npos;
    });
    long head1 = FirstEvent([](const sim::Event& e) { return IsBios(e, 0x04) && e.head == 1; });
    long cylinder1 = FirstEvent([](const sim::Event& e) { return IsBios(e, 0x05) && e.cylinder == 1; });
    EXPECT_LT(head1, shown);
    EXPECT_LT(shown, cylinder1);
}

TEST(DisketteWriteDisk, TrackThatFailsTwiceIsAcceptedAndTheNextHasThreeAttemptsAgain) {
    struct Case {
        u16 function;
        u8 withData;
    } cases[] = {{0x03, 2}, {0x05, 2}, {0x04, 2}, {0x04, 0}, {0x05, 0}};
    for (const Case& c : cases) {
        WholeRun run;
        run.geometry.withData = c.withData;
        std::map<int, int> failures;  // per track
        run.before = [&] {
            sim::SetFault([&](const sim::Event& e) {
                // Tracks (0,1) and (1,0) each fail twice.
                if (!IsBios(e, c.function)) return 0;
                int track = e.cylinder * 2 + e.head;
                if ((track == 1 || track == 2) && failures[track]++ < 2) return 0x10;
                return 0;
            });
        };
        EXPECT_EQ(run.Go(), EXIT_OK) << sim::LogText();
        EXPECT_EQ(SavedRaw(run.geometry), ExpectedRaw(run.geometry));
        EXPECT_EQ(CountBios(0x05, 0, 0), 1);
        EXPECT_EQ(CountBios(0x05, 0, 1), 3);
        EXPECT_EQ(CountBios(0x05, 1, 0), 3);
        EXPECT_EQ(CountBios(0x05, 1, 1), 1);
        EXPECT_EQ(BiosCalls(0x00).size(), 4u);
        ExpectCleanMachine();
    }
}

TEST(DisketteWriteDisk, WriteProtectedDisketteEndsWithWriteFailed) {
    Texts t;
    WholeRun run;
    run.before = [] { sim::DisketteIn(0).writeProtected = true; };
    EXPECT_EQ(run.Go(), EXIT_NOT_DONE);
    EXPECT_EQ(LastWrite(), t.writeFailed);
    EXPECT_EQ(CountBios(0x05, 0, 0), 3);
    EXPECT_TRUE(BiosCalls(0x03).empty());
    EXPECT_TRUE(BiosCalls(0x04).empty());
    auto resets = BiosCalls(0x00);
    ASSERT_EQ(resets.size(), 3u);
    for (const sim::Event& e : resets) EXPECT_EQ(e.drive, 0);
    EXPECT_TRUE(ProgressWrites().empty());
    ExpectCleanMachine();
}

// Ctrl-Break: the track in hand is finished, the flag is seen before the next one, the volume
// is unlocked, nothing more is printed, and the main sequence ends with 6.
TEST(DisketteWriteDisk, CtrlBreakStopsBeforeTheNextTrack) {
    struct Case {
        int cylinder, head;  // break pressed during this track's verify
        int tracksFormatted;
    } cases[] = {{0, 0, 1}, {0, 1, 2}, {1, 0, 3}};
    for (const Case& c : cases) {
        WholeRun run;
        run.geometry.cylinders = 3;
        run.before = [&] {
            sim::SetHook([&](const sim::Event& e) {
                if (IsBios(e, 0x04) && e.cylinder == c.cylinder && e.head == c.head) sim::PressBreak();
            });
        };
        EXPECT_EQ(run.Go(), EXIT_BREAK);
        EXPECT_EQ((int)BiosCalls(0x05).size(), c.tracksFormatted);
        long broke = FirstEvent([&](const sim::Event& e) {
            return IsBios(e, 0x04) && e.cylinder == c.cylinder && e.head == c.head;
        });
        const auto& log = sim::Log();
        std::vector<std::string> after;
        for (size_t i = (size_t)broke + 1; i < log.size(); ++i)
            if (log[i].service == 'D' && log[i].function == 0x40) after.push_back(log[i].text);
        // At most the progress line of the cylinder that the track completed.
        EXPECT_LE(after.size(), c.head == 1 ? 1u : 0u);
        for (const std::string& s : after) EXPECT_NE(s.find("percent"), std::string::npos) << s;
        ExpectCleanMachine();
    }
}

// A track whose decoded bytes fail the stored CRC, or whose record is cut off, is never written;
// the tracks before it are.
TEST(DisketteWriteDisk, DamagedTrackIsNeverWritten) {
    Texts t;
    Geometry g;
    const int tracks = g.withData * g.heads;
    for (int bad = 0; bad < tracks; ++bad)
        for (bool cut : {false, true}) {
            WholeRun run;
            run.geometry = g;
            run.image = MakeImage(g, cut ? -1 : bad);
            if (cut) {
                // Cut the file inside record `bad`: behind its 4-byte head.
                std::vector<u8> prefix = MakeImage(g);
                size_t at = sizeof(ImageHeader);
                for (int k = 0; k < bad; ++k) {
                    u16 length = (u16)(prefix[at + 2] | prefix[at + 3] << 8);
                    at += 4 + (u16)(0x10000 - length);
                }
                run.image.resize(at + 6);
            }
            EXPECT_EQ(run.Go(), EXIT_BAD_IMAGE) << bad << (cut ? " cut" : " crc");
            EXPECT_EQ(LastWrite(), t.badImage);
            std::vector<sim::Event> writes = BiosCalls(0x03);
            EXPECT_EQ((int)writes.size(), bad);
            for (const sim::Event& e : writes) EXPECT_LT(e.cylinder * 2 + e.head, bad);
            EXPECT_EQ((int)BiosCalls(0x05).size(), bad);
            ExpectCleanMachine();
        }
}

// ---- Fault sweep -----------------------------------------------------------------------------
// Every BIOS call that the writing makes fails once, and then three times running (the same
// function on the same track, from that call on); after each run the diskette equals the image
// or the run ended with MSG_WRITE_FAILED and exit 2, and the machine is left clean.

struct CallKey {
    u16 function;
    u8 drive, cylinder, head;
    bool Matches(const sim::Event& e) const {
        return e.service == 'B' && e.function == function && e.drive == drive &&
               e.cylinder == cylinder && e.head == head;
    }
};

TEST(DisketteWriteDisk, FaultSweepOverEveryBiosCall) {
    Texts t;
    Geometry g;
    g.sectors = 3;
    g.cylinders = 3;
    g.withData = 2;

    WholeRun clean;
    clean.geometry = g;
    ASSERT_EQ(clean.Go(), EXIT_OK);
    const std::vector<u8> expected = ExpectedRaw(g);
    ASSERT_EQ(SavedRaw(g), expected);
    // The calls of the writing: the BIOS calls once the start key is in, each with the number
    // of calls of the same kind before it in the whole run (drive selection included).
    std::vector<CallKey> calls;
    std::vector<long> ordinals;
    {
        const auto& log = sim::Log();
        long key = FirstEvent([](const sim::Event& e) { return e.function == 0x0C; });
        ASSERT_GE(key, 0);
        std::vector<CallKey> all;
        for (size_t i = 0; i < log.size(); ++i) {
            const sim::Event& e = log[i];
            if (e.service != 'B') continue;
            CallKey k{e.function, e.drive, e.cylinder, e.head};
            long before = 0;
            for (const CallKey& c : all)
                before += c.function == k.function && c.drive == k.drive &&
                          c.cylinder == k.cylinder && c.head == k.head;
            all.push_back(k);
            if ((long)i < key) continue;
            calls.push_back(k);
            ordinals.push_back(before);
        }
    }
    std::set<u16> functions;
    for (const CallKey& c : calls) functions.insert(c.function);
    EXPECT_EQ(functions, (std::set<u16>{0x03, 0x04, 0x05, 0x08, 0x18}));

    for (size_t i = 0; i < calls.size(); ++i)
        for (int times : {1, 3}) {
            const CallKey key = calls[i];
            const long skip = ordinals[i];
            long seen = 0;
            int injected = 0;
            WholeRun run;
            run.geometry = g;
            run.before = [&] {
                sim::SetFault([&](const sim::Event& e) {
                    if (!key.Matches(e)) return 0;
                    if (seen++ < skip || injected >= times) return 0;
                    ++injected;
                    return 0x20;
                });
            };
            int exit = run.Go();
            std::string what = "call " + std::to_string(i) + " (" + std::to_string(key.function) +
                               " C" + std::to_string(key.cylinder) + " H" +
                               std::to_string(key.head) + ") x" + std::to_string(times);
            const bool trackCall = key.function == 0x03 || key.function == 0x04 || key.function == 0x05;
            // A track call comes again with every attempt; the others only after a failure.
            EXPECT_EQ(injected, trackCall ? times : 1) << what;
            // Only a track call failing three attempts ends the run, and it always does.
            EXPECT_EQ(exit != EXIT_OK, times == 3 && trackCall) << what;
            if (exit == EXIT_OK) {
                EXPECT_EQ(SavedRaw(g), expected) << what;
                EXPECT_EQ(LastWrite(), t.done) << what;
            } else {
                EXPECT_EQ(exit, EXIT_NOT_DONE) << what;
                EXPECT_EQ(LastWrite(), t.writeFailed) << what;
            }
            // After a failing track call: the vector back first, then the reset of drive 0.
            const auto& log = sim::Log();
            for (size_t k = 0; k + 2 < log.size(); ++k) {
                const sim::Event& e = log[k];
                if (e.service == 'B' && e.status &&
                    (e.function == 0x03 || e.function == 0x04 || e.function == 0x05)) {
                    EXPECT_EQ(log[k + 1].service, 'V') << what << " at " << e.text;
                    EXPECT_TRUE(IsBios(log[k + 2], 0x00) && log[k + 2].drive == 0)
                        << what << " at " << e.text;
                }
            }
            ExpectCleanMachine();
            if (HasFailure()) return;
        }
}

}  // namespace
