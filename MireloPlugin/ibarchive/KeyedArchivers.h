#pragma once
// The archiver and unarchiver of Interface Builder pasteboard archives.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "runtime/KeyedArchive.h"

namespace mirelo {

class IBObjectContainer;

// Numbers of storage objects are written by their type code: integers, doubles, booleans, the null
// object, else the null reference; data as an "NSData" object with its bytes under "NS.data".
class MyKeyedArchiver : public plat::runtime::NSKeyedArchiver {
public:
    std::string className() const override { return "MyKeyedArchiver"; }
    static std::optional<plat::Data> archivedDataWithRootObject(const plat::Value& root);
    void encodeObjectForKey(const plat::Value& object, const std::string& key) override;

protected:
    std::uint64_t encodeData(const plat::Data& data) override;
};

// Every object of a class the program does not model becomes an ArchiverStorageObject keeping its
// class name and keys; "NSCustomResource" becomes a MyCustomResource. The root is the caller's to
// take apart (deepClear; a container does so itself); storage objects decoded but left out of it
// are emptied, so that cycles among them do not outlive the unarchiver.
class MyKeyedUnarchiver : public plat::runtime::NSKeyedUnarchiver1 {
public:
    MyKeyedUnarchiver();
    std::string className() const override { return "MyKeyedUnarchiver"; }
    static plat::Value unarchiveObjectWithData(const plat::Data& data);

    const plat::runtime::ArchivableClass* classForClassName(const std::string& name) override;
    plat::Value decodeObjectForKey(const std::string& key) override;

    const std::string& lastClassName() const { return lastClassName_; }
    void setLastClassName(std::string name) { lastClassName_ = std::move(name); }
    std::shared_ptr<IBObjectContainer> container() const { return container_; }
    void setContainer(std::shared_ptr<IBObjectContainer> container) { container_ = std::move(container); }

protected:
    bool appendMembers(const plat::Object& object, std::vector<plat::Value>& members) const override;
    void emptyObject(plat::Object& object) const override;

private:
    std::string lastClassName_;
    std::shared_ptr<IBObjectContainer> container_;
};

}  // namespace mirelo
