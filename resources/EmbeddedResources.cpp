/*
 * Looks a resource up by scanning the table in order and comparing both strings exactly; the first
 * match wins, and a null argument finds nothing.
 */
#include "resources/EmbeddedResources.h"

#include <cstring>

ResourceData EmbeddedResourceStore::Find(const char* type, const char* name) const {
    if (type == nullptr || name == nullptr) {
        return {};
    }
    for (const EmbeddedResource& resource : table_) {
        if (std::strcmp(resource.type, type) == 0 && std::strcmp(resource.name, name) == 0) {
            return {true, resource.bytes, resource.size};
        }
    }
    return {};
}
