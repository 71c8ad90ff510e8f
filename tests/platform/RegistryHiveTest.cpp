/*
 * Checks RegistryHive, which holds one root's keys and values and reads and writes them as regedit
 * export text. Most tests build a hive with Create and Set, format it, parse the text into a
 * second hive and compare the values field by field. Other tests feed handmade, damaged or
 * randomly mutated text to Parse and check its result and its line-numbered error. They also check
 * that a failed parse leaves the root empty. Seeded mt19937 generators keep the random tests
 * repeatable.
 */
#include "platform/RegistryHive.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

using namespace platform;
using namespace std::literals;

namespace {

constexpr char kHeader[] = "Windows Registry Editor Version 5.00\n\n";

// Each helper fills only the field its type uses and leaves the rest at their defaults, so
// ExpectSameValue can compare every field for any type.
RegValue Text(std::string text, RegType type = kRegSz) {
    RegValue v;
    v.type = type;
    v.text = std::move(text);
    return v;
}

RegValue Bytes(std::string_view bytes, RegType type = kRegBinary) {
    RegValue v;
    v.type = type;
    v.bytes.assign(bytes.begin(), bytes.end());
    return v;
}

RegValue Dword(uint32_t number) {
    RegValue v;
    v.type = kRegDword;
    v.number = number;
    return v;
}

// All four fields are compared, so a parser that also fills a field the type does not use fails
// too.
void ExpectSameValue(const RegValue& actual, const RegValue& expected) {
    EXPECT_EQ(actual.type, expected.type);
    EXPECT_EQ(actual.text, expected.text);
    EXPECT_EQ(actual.number, expected.number);
    EXPECT_EQ(actual.bytes, expected.bytes);
}

// Formats one value in a key and parses the text back.
RegValue RoundTrip(std::string_view name, const RegValue& value, std::string* text = nullptr) {
    RegistryHive hive("HKEY_CURRENT_USER");
    hive.Create("Software\\Test").Set(name, value);
    std::string formatted = hive.Format();
    // The text is handed back only when asked for, so a caller can check the exact output.
    if (text) *text = formatted;
    RegistryHive back("HKEY_CURRENT_USER");
    std::string error;
    // The formatted text goes into the failure message, so the lines that failed to parse are
    // visible.
    EXPECT_TRUE(back.Parse(formatted, error)) << error << "\n" << formatted;
    const RegistryHive::Key* key = back.Find("Software\\Test");
    const RegistryHive::Value* found = key ? key->FindValue(name) : nullptr;
    EXPECT_NE(found, nullptr);
    // A missing value gives an empty RegValue after the failure above, so the caller's comparison
    // reports it as well.
    return found ? found->data : RegValue{};
}

// Pairs each byte with a zero byte after the FF FE mark; this gives correct UTF-16LE only for
// ASCII input.
std::string Utf16LeWithMark(std::string_view ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

}  // namespace

TEST(RegistryHiveTest, WritesEachValueTypeAsRegeditDoesAndReadsItBack) {
    struct Case {
        std::string name;
        RegValue value;
        std::string line;
    };
    // Plain text is written as a quoted string with quotes and backslashes escaped by a backslash.
    // Text with a newline, a NUL or bytes that are not UTF-8 falls back to hex(1) code units with
    // a terminating zero, and expandable text always uses hex(2). Multi-strings keep exactly the
    // bytes given, DWORDs use eight lower-case hex digits, and type 11, which has no named
    // constant, is written as hex(b).
    const Case cases[] = {
        {"Text", Text("plain"), R"("Text"="plain")"},
        {"", Text(""), R"(@="")"},
        {"q\"uote\\name", Text(R"(C:\Program Files\"x")"),
         R"("q\"uote\\name"="C:\\Program Files\\\"x\"")"},
        {"Grüße", Text("日本語"), "\"Grüße\"=\"日本語\""},
        {"Trailing", Text("C:\\"), R"("Trailing"="C:\\")"},
        {"Lines", Text("a\nb"), R"("Lines"=hex(1):61,00,0a,00,62,00,00,00)"},
        {"Zero", Text("a\0b"s), R"("Zero"=hex(1):61,00,00,00,62,00,00,00)"},
        {"NotUtf8", Text("\xff"), R"("NotUtf8"=hex(1):ff,dc,00,00)"},
        {"Expand", Text("%A%", kRegExpandSz), R"("Expand"=hex(2):25,00,41,00,25,00,00,00)"},
        {"EmptyExpand", Text("", kRegExpandSz), R"("EmptyExpand"=hex(2):00,00)"},
        {"Astral", Text("\U0001F600", kRegExpandSz), R"("Astral"=hex(2):3d,d8,00,de,00,00)"},
        {"Multi", Bytes("a\0bc\0\0"sv, kRegMultiSz),
         R"("Multi"=hex(7):61,00,00,00,62,00,63,00,00,00,00,00)"},
        {"Binary", Bytes("\x01\x02\xff"sv), R"("Binary"=hex:01,02,ff)"},
        {"EmptyBinary", Bytes(""), R"("EmptyBinary"=hex:)"},
        {"Ten", Dword(10), R"("Ten"=dword:0000000a)"},
        {"Max", Dword(0xffffffff), R"("Max"=dword:ffffffff)"},
        {"Qword", Bytes("\x01\0\0\0\0\0\0\x80"sv, static_cast<RegType>(11)),
         R"("Qword"=hex(b):01,00,00,00,00,00,00,80)"},
        {"None", Bytes("", kRegNone), R"("None"=hex(0):)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string text;
        ExpectSameValue(RoundTrip(c.name, c.value, &text), c.value);
        // Format writes the header, then a block for every ancestor down to the key, each block
        // followed by a blank line.
        EXPECT_EQ(text, std::string(kHeader) +
                            "[HKEY_CURRENT_USER]\n\n[HKEY_CURRENT_USER\\Software]\n\n" +
                            "[HKEY_CURRENT_USER\\Software\\Test]\n" + c.line + "\n\n");
    }
}

TEST(RegistryHiveTest, EveryByteStringSurvivesEachStringForm) {
    // The fixed seed makes the 400 rounds the same on every run.
    std::mt19937 random(7);
    // Half of the bytes are drawn from this fixed set and half are random; string lengths run from
    // 0 to 11.
    const char interesting[] = {'\0',   '\n',   '\r',   '"',    '\\',   'a',    '\x7f', '\x80',
                                '\xbf', '\xc3', '\xe2', '\xed', '\xf0', '\xf4', '\xf5', '\xff'};
    for (int round = 0; round < 400; ++round) {
        std::string bytes(random() % 12, '\0');
        for (char& c : bytes)
            c = random() % 2 ? interesting[random() % sizeof interesting]
                             : static_cast<char>(random());
        for (RegType type : {kRegSz, kRegExpandSz}) {
            RegValue value = Text(bytes, type);
            ExpectSameValue(RoundTrip("v", value), value);
        }
        RegValue multi = Bytes(bytes, kRegMultiSz);
        ExpectSameValue(RoundTrip("v", multi), multi);
        // The test stops at the first failing round and names it, rather than reporting the same
        // fault for every later round.
        if (HasFailure()) {
            ADD_FAILURE() << "round " << round;
            return;
        }
    }
}

TEST(RegistryHiveTest, WrapsLongHexLinesLikeRegedit) {
    std::string bytes;
    // 100 bytes make 300 characters of hex text, far more than one 80-column line.
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i);
    std::string text;
    RegValue value = Bytes(bytes);
    ExpectSameValue(RoundTrip("Long", value, &text), value);

    size_t start = text.find("\"Long\"=hex:");
    ASSERT_NE(start, std::string::npos);
    std::string_view data(text.data() + start, text.size() - start);
    // The value's text ends at the first blank line, which closes the key block.
    data = data.substr(0, data.find("\n\n"));
    int lines = 0;
    size_t from = 0;
    while (from < data.size()) {
        size_t end = std::min(data.find('\n', from), data.size());
        std::string_view line = data.substr(from, end - from);
        ++lines;
        // Every line fits in 80 columns, continuation lines start with two spaces, and every line
        // but the last ends with a comma and a backslash.
        EXPECT_LE(line.size(), 80u) << line;
        if (lines > 1) {
            EXPECT_EQ(line.substr(0, 2), "  ");
        }
        if (end < data.size()) {
            EXPECT_EQ(line.substr(line.size() - 2), ",\\");
        }
        from = end + 1;
    }
    // 300 characters cannot fit in three lines of 80, so at least four are needed.
    EXPECT_GE(lines, 4);
}

TEST(RegistryHiveTest, ReadsWhatRegeditAndPeopleWrite) {
    // CRLF, a byte-order mark, comments, upper-case digits, a hex(2) value
    // wrapped over lines, a child before its parent and a block given twice.
    const std::string text =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
        "; exported\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Vendor\\Child]\r\n"
        "\"Deep\"=dword:0000FFFF\r\n\r\n"
        "[hkey_local_machine\\Software\\Vendor]\r\n"
        "@=\"default\"\r\n"
        "\"Path\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,00,\\\r\n"
        "  25,00,5c,00,61,00,00,00\r\n"
        "  \"Spaced\" = \"x\"  \r\n"
        "\"Dword4\"=hex(4):01,02,00,00\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Vendor]\r\n"
        "\"Spaced\"=\"y\"\r\n";
    RegistryHive hive("HKEY_LOCAL_MACHINE");
    std::string error;
    ASSERT_TRUE(hive.Parse(text, error)) << error;
    // Root and key names match without regard to case. The stored name keeps the spelling from the
    // first block that made the key, and the Child block names Vendor first.
    const RegistryHive::Key* vendor = hive.Find("SOFTWARE\\vendor");
    ASSERT_NE(vendor, nullptr);
    EXPECT_EQ(vendor->name, "Vendor");
    // The two Vendor blocks merge. Spaced from the later block replaces the earlier value but
    // keeps its place, leaving four values in first-seen order.
    ASSERT_EQ(vendor->values.size(), 4u);
    ExpectSameValue(vendor->values[0].data, Text("default"));
    ExpectSameValue(vendor->values[1].data, Text("%SystemRoot%\\a", kRegExpandSz));
    ExpectSameValue(vendor->values[2].data, Text("y"));
    // hex(4) with exactly four bytes reads as a little-endian DWORD, so 01,02,00,00 becomes 0x201.
    ExpectSameValue(vendor->values[3].data, Dword(0x201));
    const RegistryHive::Key* child = hive.Find("Software\\Vendor\\Child");
    ASSERT_NE(child, nullptr);
    ExpectSameValue(child->values.at(0).data, Dword(0xffff));

    RegistryHive wide("HKEY_CLASSES_ROOT");
    // The parser also takes UTF-16LE text that starts with a byte-order mark.
    ASSERT_TRUE(wide.Parse(Utf16LeWithMark("Windows Registry Editor Version 5.00\r\n\r\n"
                                           "[HKEY_CLASSES_ROOT\\.txt]\r\n@=\"txtfile\"\r\n"),
                           error))
        << error;
    ASSERT_NE(wide.Find(".txt"), nullptr);
    ExpectSameValue(wide.Find(".txt")->values.at(0).data, Text("txtfile"));
}

TEST(RegistryHiveTest, RefusesDamagedTextAndSaysWhere) {
    const std::string head = kHeader + "[HKEY_CURRENT_USER\\a]\n"s;
    struct Case {
        std::string text;
        std::string error;
    };
    // REGEDIT4 is refused as a bad header, and a deletion block [-...] counts as a key outside the
    // root. A 256-character key name, a nine-digit DWORD, hex(4) with two bytes, an empty hex item
    // and a NUL in a value name are each refused.
    const Case cases[] = {
        {"", "line 1: bad header"},
        {"REGEDIT4\n\n[HKEY_CURRENT_USER\\a]\n", "line 1: bad header"},
        {kHeader + "[HKEY_CURRENT_USER\\a\n"s, "line 3: unterminated key block"},
        {kHeader + "[HKEY_LOCAL_MACHINE\\a]\n"s, "line 3: key outside this root"},
        {kHeader + "[-HKEY_CURRENT_USER\\a]\n"s, "line 3: key outside this root"},
        {kHeader + "[HKEY_CURRENT_USER\\"s + std::string(256, 'k') + "]\n", "line 3: bad key name"},
        {kHeader + "\"a\"=\"b\"\n"s, "line 3: value outside a key block"},
        {head + "\"a\"=bogus\n", "line 4: bad value syntax"},
        {head + "\"a\"=\"unterminated\n", "line 4: bad value syntax"},
        {head + "\"a\"=\"b\" junk\n", "line 4: bad value syntax"},
        {head + "\"a\\\"=\"b\"\n", "line 4: bad value syntax"},
        {head + "\"a\"\n", "line 4: bad value syntax"},
        {head + "\"a\"=-\n", "line 4: bad value syntax"},
        {head + "\"a\"=dword:123456789\n", "line 4: bad value syntax"},
        {head + "\"a\"=dword:\n", "line 4: bad value syntax"},
        {head + "\"a\"=hex:01,zz\n", "line 4: bad value syntax"},
        {head + "\"a\"=hex:123\n", "line 4: bad value syntax"},
        {head + "\"a\"=hex:01,,02\n", "line 4: bad value syntax"},
        {head + "\"a\"=hex(4):01,02\n", "line 4: bad value syntax"},
        {head + "\"a\"=hex(2:00\n", "line 4: bad value syntax"},
        {head + "\"a\0b\"=\"x\"\n"s, "line 4: bad value name"},
        {head + "a=\"x\"\n", "line 4: bad value syntax"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RegistryHive hive("HKEY_CURRENT_USER");
        // The hive already holds a key before parsing. After a failed Parse the root must have no
        // subkeys, so a failure discards the old content as well as any partial result.
        hive.Create("Left\\Over");
        std::string error;
        EXPECT_FALSE(hive.Parse(c.text, error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(hive.Root().subKeys.empty());
    }
}

// Mutated and random texts never crash the reader, and whatever it accepts
// writes out to a text that reads back to the same thing.
TEST(RegistryHiveTest, HostileTextNeverCrashesTheReader) {
    // The model covers each value kind, a default value, escapes, a wrapped hex line and a key
    // with no values, so mutating its text reaches every kind of syntax.
    RegistryHive model("HKEY_CURRENT_USER");
    RegistryHive::Key& key = model.Create("Software\\Vendor\\App");
    key.Set("", Text("default"));
    key.Set("Path", Text("C:\\x\\\"y\"", kRegExpandSz));
    key.Set("Multi", Bytes("a\0b\0\0"sv, kRegMultiSz));
    key.Set("Count", Dword(42));
    key.Set("Blob", Bytes(std::string(60, '\x5a')));
    model.Create("Software\\Other");
    const std::string base = model.Format();
    const char special[] = {'[',  ']',  '"',    '\\',   '=', ',', ':', '@', '\n',
                            '\r', '\0', '\xff', '\xfe', '(', ')', '-', ';', ' '};

    std::mt19937 random(12345);
    for (int round = 0; round < 10000; ++round) {
        std::string text = base;
        // Every tenth round starts from the header plus up to 199 random special characters
        // instead of the model's text.
        if (round % 10 == 0) {
            text = kHeader;
            for (int i = random() % 200; i > 0; --i) text += special[random() % sizeof special];
        }
        // Each round makes one to four edits. An edit replaces a byte, erases up to 15 bytes,
        // inserts a copy of up to 39 bytes from elsewhere in the text, or truncates the text.
        for (int edits = 1 + random() % 4; edits > 0 && !text.empty(); --edits) {
            size_t at = random() % text.size();
            switch (random() % 4) {
                case 0:
                    text[at] = special[random() % sizeof special];
                    break;
                case 1:
                    text.erase(at, random() % 16);
                    break;
                case 2:
                    text.insert(at, text.substr(random() % text.size(), random() % 40));
                    break;
                default:
                    text.resize(at);
                    break;
            }
        }
        RegistryHive hive("HKEY_CURRENT_USER");
        std::string error;
        // A refused text must come with an error message.
        if (!hive.Parse(text, error)) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        // Accepted text must reach a fixed point: formatting, parsing and formatting again gives
        // identical text.
        std::string once = hive.Format();
        RegistryHive again("HKEY_CURRENT_USER");
        ASSERT_TRUE(again.Parse(once, error)) << error << "\nfrom:\n" << text;
        ASSERT_EQ(again.Format(), once) << "from:\n" << text;
    }
}
