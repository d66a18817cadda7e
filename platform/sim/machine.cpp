// machine.cpp — memory, interrupt vectors, far access, the event log and the fault hook.
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/sim/internal.h"

namespace sim {

namespace {
// The memory of the old machine is zeroed and handed to the new one: a fresh megabyte on every
// reset costs more in page faults than a whole short run of the program. So are its sector
// buffers and the room of its event log and console, emptied.
Machine* Fresh() {
    static std::unique_ptr<Machine> machine;
    std::vector<u8> memory;
    std::vector<Event> log;
    std::vector<ConsoleWrite> console;
    if (machine) {
        memory.swap(machine->memory);
        log.swap(machine->log);
        console.swap(machine->console);
        RecycleDiskettes(*machine);
    }
    if (memory.size() == kMemorySize)
        std::memset(memory.data(), 0, kMemorySize);
    else
        memory.assign(kMemorySize, 0);
    log.clear();
    console.clear();
    machine = std::make_unique<Machine>();
    machine->memory.swap(memory);
    machine->log.swap(log);
    machine->console.swap(console);
    return machine.get();
}
}  // namespace

Machine* M = nullptr;

// Typical PC/AT values: step rate and head unload, head load and DMA, motor off delay, 512-byte
// sectors, 18 per track, gap 1Bh, data length FFh, format gap 6Ch, fill byte F6h, head settle,
// motor start.
const u8 kSystemParamBytes[11] = {0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B,
                                  0xFF, 0x6C, 0xF6, 0x0F, 0x08};

FarPtr SystemParamTable() { return FarPtr{kParamTableOffset, kRomSegment}; }

u8* Memory() {
    if (!M) Reset();
    return M->memory.data();
}

u32 Linear(FarPtr p) { return (u32)p.seg * 16 + p.off; }

std::string Hex2(unsigned v) {
    char b[8];
    snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

std::string FarText(FarPtr p) {
    char b[16];
    snprintf(b, sizeof b, "%04X:%04X", p.seg, p.off);
    return b;
}

FarPtr Vector(u8 number) {
    FarPtr p;
    ReadLinear(number * 4u, &p.off, 2);
    ReadLinear(number * 4u + 2, &p.seg, 2);
    return p;
}

void SetVector(u8 number, FarPtr p) {
    u8* v = &M->memory[number * 4u];
    v[0] = (u8)p.off;
    v[1] = (u8)(p.off >> 8);
    v[2] = (u8)p.seg;
    v[3] = (u8)(p.seg >> 8);
}

void Reset() {
    M = Fresh();
    ::SimFarBase = M->memory.data();
    std::memcpy(&M->memory[Linear(SystemParamTable())], kSystemParamBytes, 11);
    SetVector(0x1E, SystemParamTable());
    SetVector(0x23, FarPtr{kDosBreakOffset, kDosSegment});
    ResetDos();
    ResetBios();
}

u16 PspSegment() { return kPspSegment; }
u16 DataSegment() { return kDataSegment; }

// ---- Host objects in far memory ------------------------------------------------------------
// The program's data area is made of host variables, not of this memory, yet the program hands
// their far addresses to DOS and to the BIOS (the private diskette table behind vector 1Eh, a
// path). Each object gets a 256-byte slot of the data segment that remembers its host address;
// every access that starts inside a slot goes to the object itself, so it is never stale.
// An access is resolved by its first byte: the object's bytes are contiguous on the host.

namespace {
constexpr u32 kSlotBase = (u32)kDataSegment * 16 + kDataSlotFirst;
constexpr u32 kSlotEnd = kSlotBase + kDataSlots * 256u;

u8* SlotHost(u32 linear) {
    if (linear < kSlotBase || linear >= kSlotEnd) return nullptr;
    // The nearest slot at or below: an object larger than its slot runs on into the next ones
    // while those are not taken.
    for (int i = (int)((linear - kSlotBase) / 256); i >= 0; --i)
        if (M->slots[i].host) return const_cast<u8*>(M->slots[i].host) + (linear - kSlotBase - i * 256u);
    return nullptr;
}
}  // namespace

void ReadLinear(u32 linear, void* dst, u32 count) {
    if (u8* host = SlotHost(linear)) {
        std::memcpy(dst, host, count);
        return;
    }
    if (linear + count > kMemorySize) {
        Violation("memory read beyond FFFF:FFFF at linear " + std::to_string(linear));
        std::memset(dst, 0xFF, count);
        return;
    }
    std::memcpy(dst, &M->memory[linear], count);
}

void WriteLinear(u32 linear, const void* src, u32 count) {
    if (u8* host = SlotHost(linear)) {
        std::memmove(host, src, count);
        return;
    }
    if (linear + count > kMemorySize) {
        Violation("memory write beyond FFFF:FFFF at linear " + std::to_string(linear));
        return;
    }
    std::memmove(&M->memory[linear], src, count);
}

void CheckFarRange(FarPtr p, u32 count, const char* what) {
    if ((u32)p.off + count > 0x10000)
        Violation(std::string(what) + " at " + FarText(p) + " of " + std::to_string(count) +
                  " bytes wraps past offset FFFFh");
}

}  // namespace sim

using namespace sim;

u8* SimFarBase = nullptr;

u8* SimMemoryAt(u16 segment, u16 offset) {
    if (!M) Reset();
    return &M->memory[(u32)segment * 16 + offset];
}

FarPtr NearToFar(const void* p) {
    if (!M) Reset();
    auto a = reinterpret_cast<uintptr_t>(p);
    for (int i = 0; i < kDataSlots; ++i) {
        auto h = reinterpret_cast<uintptr_t>(M->slots[i].host);
        if (h && a >= h && a < h + 256) return FarPtr{(u16)(kDataSlotFirst + i * 256 + (a - h)), kDataSegment};
    }
    int i = M->nextSlot;
    M->nextSlot = (i + 1) % kDataSlots;
    M->slots[i].host = static_cast<const u8*>(p);
    return FarPtr{(u16)(kDataSlotFirst + i * 256), kDataSegment};
}

void FarRead(void* dst, FarPtr src, u16 count) {
    CheckFarRange(src, count, "far read");
    ReadLinear(Linear(src), dst, count);
}

void FarWrite(FarPtr dst, const void* src, u16 count) {
    CheckFarRange(dst, count, "far write");
    WriteLinear(Linear(dst), src, count);
}

void FarCopy(FarPtr dst, FarPtr src, u16 count) {
    CheckFarRange(src, count, "far copy source");
    CheckFarRange(dst, count, "far copy destination");
    std::vector<u8> bytes(count);
    ReadLinear(Linear(src), bytes.data(), count);
    WriteLinear(Linear(dst), bytes.data(), count);
}

FarPtr SwapDisketteVector(FarPtr table) {
    if (!M) Reset();
    FarPtr old = Vector(0x1E);
    SetVector(0x1E, table);
    Event e{};
    e.service = 'V';
    e.function = 0x1E;
    e.segment = table.seg;
    e.value = table.off;
    e.text = "1Eh " + FarText(old) + " -> " + FarText(table);
    Record(e);
    return old;
}

// ---- Log, faults, violations ---------------------------------------------------------------

namespace sim {

int FaultFor(const Event& e) {
    if (!M->fault) return 0;
    return M->fault(e);
}

void Record(Event e) {
    if (e.status) e.text += " -> fail " + Hex2(e.status) + "h";
    M->log.push_back(std::move(e));
    if (++M->events > kMaxEvents) throw Halt{};
    if (M->hook && !M->inHook) {
        M->inHook = true;
        try {
            M->hook(M->log.back());
        } catch (...) {
            M->inHook = false;
            throw;
        }
        M->inHook = false;
    }
}

void Violation(const std::string& what) { M->violations.push_back(what); }

const std::vector<Event>& Log() {
    if (!M) Reset();
    return M->log;
}

std::string LogText() {
    std::string s;
    for (const Event& e : Log()) s += e.text + "\n";
    return s;
}

void SetFault(std::function<int(const Event&)> fault) {
    if (!M) Reset();
    M->fault = std::move(fault);
}

void SetHook(std::function<void(const Event&)> hook) {
    if (!M) Reset();
    M->hook = std::move(hook);
}

const std::vector<std::string>& Violations() {
    if (!M) Reset();
    return M->violations;
}

}  // namespace sim
