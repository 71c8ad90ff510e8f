#pragma once

// What the automation tests and their loadable test module agree on.

namespace test_module {

inline constexpr char kProgId[] = "Korvana.AutomationTest";
inline constexpr char kClassId[] = "{5B8E1A42-7C3D-4E9F-A1B2-C3D4E5F60718}";
// The event interface the test object fires on.
inline constexpr char kEventsId[] = "{0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0}";

enum Member {
    kAdd = 1,           // (int a, int b) → int
    kConcat = 2,        // (string a, string b) → string
    kCount = 3,         // get/put int
    kName = 4,          // get/put string
    kEfficiency = 5,    // (int id, ref int a, ref int b): a := 2 id, b := 3 id
    kSum = 6,           // (array<int>) → int
    kReverse = 7,       // (array<string>) → array<string>
    kSetHosts = 8,      // (ref variant array<string>)
    kHosts = 9,         // () → array<string>
    kTagFilters = 10,   // (ref array<string>): appends "seen" to the caller's array
    kChild = 11,        // () → dispatch: another test object
    kStartFiring = 20,  // (int count): a worker thread fires OnChange(1..count)
    kJoinFiring = 21,   // (): waits for the worker
    kFirePacket = 22,   // (int id, string bytes): fires OnPacket(id, ref bytes) from a temporary
};

enum Event {
    kOnChange = 1,  // (int)
    kOnPacket = 2,  // (int, ref variant)
};

}  // namespace test_module
