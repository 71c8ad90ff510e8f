// Feeds arbitrary query routing table messages to an ultrapeer's copy of a
// leaf's table, and arbitrary bytes to the connection inflater. The input
// is cut into messages by a two-byte little-endian length before each.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/net/InflateStream.h"
#include "engine/net/QueryRouteTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    engine::QueryRouteTable table;
    engine::InflateStream inflater;
    while (!input.empty()) {
        if (input.size() < 2) break;
        size_t length = static_cast<uint8_t>(input[0]) | static_cast<uint8_t>(input[1]) << 8;
        std::string_view message = input.substr(2, length);
        input.remove_prefix(2 + message.size());
        if (table.Receive(message) == engine::QueryRouteTable::Update::Complete)
            table.MayContainAll({"alpha", "urn:sha1:PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB"});
        inflater.Feed(message);
        std::string plain;
        while (inflater.Read(plain, 4096) == engine::InflateStream::Status::Ok && !plain.empty())
            plain.clear();
    }
    return 0;
}
