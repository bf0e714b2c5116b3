#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace plat {

class Value;

// The root of every class whose objects are handed around by reference, compared by identity,
// read by key or posted with notifications.
class Object : public std::enable_shared_from_this<Object> {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    virtual std::string className() const { return "Object"; }
    // Key-value lookup by property name; nothing for an unknown key.
    virtual Value valueForKey(const std::string& key) const;
    // Ignored for an unknown key.
    virtual void setValueForKey(const Value& value, const std::string& key);
    virtual std::string description() const;
    // Equality and hash as values and collections see them. Identity unless a class compares its
    // contents; equal objects must hash alike.
    virtual bool isEqual(const Object& other) const { return this == &other; }
    virtual std::size_t hash() const { return std::hash<const void*>()(this); }
};

using ObjectPtr = std::shared_ptr<Object>;

}  // namespace plat
