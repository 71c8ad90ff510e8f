// Feeds arbitrary bytes to the Gnutella message reframer in arbitrary
// chunks and decodes every message it yields with the payload decoders.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/net/GnutellaMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t chunk = data[0] % 64 + 1;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    engine::MessageReframer reframer;
    engine::GnutellaMessage message;
    for (size_t at = 0; at < input.size(); at += chunk) {
        reframer.Feed(input.substr(at, chunk));
        while (reframer.Next(message) == engine::MessageReframer::Status::Ready) {
            engine::Pong::Decode(message.payload);
            engine::Query::Decode(message.payload);
            engine::QueryHit::Decode(message.payload);
            engine::Push::Decode(message.payload);
            engine::Bye::Decode(message.payload);
        }
    }
    return 0;
}
