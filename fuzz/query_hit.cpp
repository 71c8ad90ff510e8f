// Decodes arbitrary bytes as a query hit and as a query, the way payloads from
// peers are read, including GGEP blocks, the trailer's XML document and the
// metadata XML of every record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/meta/MetaXml.h"
#include "engine/net/GnutellaMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto hit = engine::QueryHit::Decode(input))
        for (const engine::QueryHit::Record& record : hit->records)
            if (!record.xml.empty()) engine::MetaXml::Parse(record.xml);
    if (auto query = engine::Query::Decode(input)) engine::MetaXml::Parse(query->xml);
    size_t used = 0;
    engine::Ggep::Decode(input, used);
    return 0;
}
