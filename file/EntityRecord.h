// The entity catalogue's entries: one block of the file and its members.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvd {

struct EntityMember {
    std::string name;     // as stored, case unchanged
    std::int32_t id = 0;  // the host's entity id, taken as stored
};

struct EntityRecord {
    std::int32_t typeCode = 0;
    std::string name;                         // as stored, case unchanged
    std::vector<std::string> componentNames;  // one per value of each member, lower-cased
    std::vector<EntityMember> members;
};

}  // namespace kvd
