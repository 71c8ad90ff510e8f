/*
 * Expands the placeholders of a package message against an argument list, walking the pattern once
 * and copying plain characters through. Each placeholder is parsed into an optional argument
 * index, a left-align flag, a width and a precision, and ArgText turns its argument into text
 * before it is padded. Placeholders that are cut off, have an unknown type or lack an argument are
 * copied out unchanged. Without an index a placeholder takes the argument after the last one used,
 * so "%1:s %s" prints arguments 1 and 2, counting from 0.
 */
#include "installer/FormatText.h"

#include <cctype>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A text argument is cut only by an 's' precision, and it prints whole under a numeric type. A
// number under 's' prints in decimal with no zero padding.
std::string ArgText(const FormatArg& arg, char type, int precision) {
    if (const auto* text = std::get_if<std::string>(&arg)) {
        if (type == 's' && precision >= 0 && size_t(precision) < text->size())
            return text->substr(0, precision);
        return *text;
    }
    int64_t number = std::get<int64_t>(arg);
    std::string digits;
    if (type == 'x') {
        // 'x' and 'u' use only the low 32 bits, so -1 prints as FFFFFFFF or 4294967295.
        uint64_t value = static_cast<uint32_t>(number);
        const char* hex = "0123456789ABCDEF";
        do {
            digits.insert(digits.begin(), hex[value & 15]);
            value >>= 4;
        } while (value);
    } else if (type == 'u') {
        digits = std::to_string(static_cast<uint32_t>(number));
    } else {
        digits = std::to_string(number);
    }
    // For numbers the precision is a minimum digit count.
    if (type != 's' && precision >= 0) {
        // Zeros go after a minus sign: -5 with precision 3 gives "-005".
        bool negative = !digits.empty() && digits[0] == '-';
        size_t count = digits.size() - (negative ? 1 : 0);
        if (count < size_t(precision))
            digits.insert(negative ? 1 : 0, std::string(precision - count, '0'));
    }
    return digits;
}

}  // namespace

std::string FormatText(std::string_view pattern, const std::vector<FormatArg>& args) {
    std::string out;
    size_t next = 0;
    size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        size_t start = i++;
        // Digits past the limit are still consumed, but the value stops growing once it reaches
        // 100000, so width and index cannot overflow.
        auto number = [&](long& value) {
            bool any = false;
            value = 0;
            while (i < pattern.size() && IsDigit(pattern[i])) {
                if (value < 100000) value = value * 10 + (pattern[i] - '0');
                ++i;
                any = true;
            }
            return any;
        };
        long index = -1;
        long value = 0;
        size_t mark = i;
        // A leading number is an index only when ':' follows it. Otherwise the cursor goes back so
        // that, in "%5d", the same digits are read again as the width.
        if (number(value) && i < pattern.size() && pattern[i] == ':') {
            index = value;
            ++i;
        } else {
            i = mark;
        }
        bool left = false;
        if (i < pattern.size() && pattern[i] == '-') {
            left = true;
            ++i;
        }
        long width = 0;
        number(width);
        long precision = -1;
        if (i < pattern.size() && pattern[i] == '.') {
            ++i;
            number(precision);
        }
        // The pattern ended inside a placeholder, so the rest of it is copied literally.
        if (i >= pattern.size()) {
            out.append(pattern.substr(start));
            break;
        }
        // Type letters are case-insensitive, so "%D" works like "%d".
        char type = static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[i])));
        ++i;
        if (type != 's' && type != 'd' && type != 'u' && type != 'x') {
            out.append(pattern.substr(start, i - start));
            continue;
        }
        size_t which = index >= 0 ? size_t(index) : next;
        if (which >= args.size()) {
            out.append(pattern.substr(start, i - start));
            continue;
        }
        // An explicit index also moves the sequential counter on.
        next = which + 1;
        std::string text = ArgText(args[which], type, static_cast<int>(precision));
        // Width only pads with spaces. Longer texts are never cut here.
        if (text.size() < size_t(width)) {
            std::string pad(width - text.size(), ' ');
            text = left ? text + pad : pad + text;
        }
        out += text;
    }
    return out;
}
