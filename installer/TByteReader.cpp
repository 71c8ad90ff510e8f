/*
 * Implements TByteReader's reads. Each one calls Need before touching the data, so the cursor
 * moves only over bytes that exist, and multi-byte values are little-endian.
 */
#include "installer/TByteReader.h"

#include "installer/ESetupError.h"

// Need fails before the cursor moves, so the reported byte is where the failing read began.
void TByteReader::Fail(const std::string& detail) const {
    throw ESetupError("The setup package is damaged: " + what_ + " " + detail + " (at byte " +
                      std::to_string(pos_) + " of " + std::to_string(data_.size()) + ").");
}

void TByteReader::Need(size_t count) const {
    // Comparing against the bytes left, instead of computing pos_ + count, keeps a huge count from
    // wrapping around. pos_ never passes the end because it only moves over checked bytes.
    if (count > data_.size() - pos_) Fail("ends too early");
}

uint8_t TByteReader::Byte() {
    Need(1);
    return static_cast<uint8_t>(data_[pos_++]);
}

uint8_t TByteReader::Peek() const {
    Need(1);
    return static_cast<uint8_t>(data_[pos_]);
}

uint16_t TByteReader::Word() {
    Need(2);
    auto b = reinterpret_cast<const unsigned char*>(data_.data() + pos_);
    pos_ += 2;
    // The bytes 34 12 give 0x1234.
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t TByteReader::Dword() {
    Need(4);
    auto b = reinterpret_cast<const unsigned char*>(data_.data() + pos_);
    pos_ += 4;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

std::string_view TByteReader::Bytes(size_t count) {
    Need(count);
    std::string_view out = data_.substr(pos_, count);
    pos_ += count;
    return out;
}

std::string TByteReader::ShortString() {
    // The length comes from one byte, so a short string holds 0 to 255 characters.
    size_t length = Byte();
    return std::string(Bytes(length));
}

std::string TByteReader::UpTo(char terminator) {
    // A terminator right at the cursor gives an empty text. The cursor moves past the terminator
    // in every case.
    size_t end = data_.find(terminator, pos_);
    if (end == std::string_view::npos) Fail("has a text without its terminator");
    std::string out(data_.substr(pos_, end - pos_));
    pos_ = end + 1;
    return out;
}
