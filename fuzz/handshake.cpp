// Parses arbitrary bytes as a handshake header block, as a peer's first
// bytes reach the servent, and reads the headers the handshake uses.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/net/HeaderBlock.h"
#include "engine/net/Servent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    engine::HeaderBlock block;
    size_t used = 0;
    if (engine::HeaderBlock::Parse(input, engine::Servent::kMaxHandshake, block, used) ==
        engine::HeaderBlock::Status::Done) {
        block.StatusCode();
        engine::HeaderTrue(block.Get("X-Ultrapeer"));
        block.Get("X-Try-Ultrapeers");
        block.Serialize();
    }
    return 0;
}
