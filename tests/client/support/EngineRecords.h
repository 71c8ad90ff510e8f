#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "client/support/FakeEngine.h"

namespace testing_support {

// Records the engine keeps by id (downloads, uploads, shared files, shared
// folders ...), filled by a test and served by a fake engine object: one
// operation lists the ids in the engine's order (the order they were first
// named), and each field operation answers with one field of the record its
// first argument names. The table must outlive the engine's use of it.
template <class Record>
class EngineRecords {
  public:
    // The record of `id`, added at the end when it is new.
    Record& operator[](int32_t id) {
        if (!records_.count(id)) order_.push_back(id);
        return records_[id];
    }
    void Erase(int32_t id) {
        records_.erase(id);
        std::erase(order_, id);
    }
    const std::vector<int32_t>& Ids() const { return order_; }

    void ServeIds(FakeEngineObject& object, platform::DispId operation) {
        object.Handle(operation, [this](std::vector<platform::Variant>&) {
            return platform::Variant(order_);
        });
    }
    template <class T>
    void ServeField(FakeEngineObject& object, platform::DispId operation, T Record::*field) {
        object.Handle(operation, [this, field](std::vector<platform::Variant>& args) {
            // An id the engine does not know answers with a blank record.
            const auto found = records_.find(args.at(0).ToInt32());
            return platform::Variant(found != records_.end() ? found->second.*field
                                                             : Record().*field);
        });
    }

  private:
    std::map<int32_t, Record> records_;
    std::vector<int32_t> order_;
};

}  // namespace testing_support
