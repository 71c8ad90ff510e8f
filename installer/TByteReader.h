#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A cursor over one inflated package block. Every read checks the block's
// end first, so damaged data raises an ESetupError naming `what` instead of
// reading past the buffer.
class TByteReader {
  public:
    TByteReader(std::string_view data, std::string what) : data_(data), what_(std::move(what)) {}

    bool AtEnd() const { return pos_ >= data_.size(); }
    size_t Position() const { return pos_; }
    size_t Left() const { return data_.size() - pos_; }

    uint8_t Byte();
    // The next byte without moving past it.
    uint8_t Peek() const;
    uint16_t Word();
    uint32_t Dword();
    std::string_view Bytes(size_t count);
    // A string of one length byte and that many characters.
    std::string ShortString();
    // Characters up to `terminator`; the cursor moves past it.
    std::string UpTo(char terminator);

    [[noreturn]] void Fail(const std::string& detail) const;

  private:
    void Need(size_t count) const;

    std::string_view data_;
    std::string what_;
    size_t pos_ = 0;
};
