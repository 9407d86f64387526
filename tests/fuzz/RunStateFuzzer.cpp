// The run-state file as a new start reads it. Every state that restores is saved into
// a new file and read back: the same properties, names, types and values, in order.
#include "FuzzSupport.h"
#include "state/PropertyList.h"
#include "state/StatePersister.h"
#include "state/StateSerializer.h"

#include <memory>

namespace {

void CheckRoundTrip(const wxSharedPtr<PropertyList>& list, int id)
{
    const std::string path = fuzz::TempFolder() + "/copy.xml";
    std::remove(path.c_str());
    {
        StateSerializer copy("bootstrap");
        StatePersister persister;
        if (!persister.AddPropertiesList(list))
            return; // nothing to save
        FUZZ_CHECK(persister.SetStateStatusAttributes(id, 1), "state attributes");
        FUZZ_CHECK(copy.AddToXml(persister), "add state");
        copy.AddRootAttribute("NextState", "3");
        if (!copy.DoSaveXml(wxString::FromUTF8(path)))
            return; // refused whole: nothing written
    }
    StateSerializer reader("bootstrap");
    FUZZ_CHECK(reader.DoLoadXml(wxString::FromUTF8(path)), "saved file does not load");
    std::unique_ptr<StatePersister> persister(reader.GetStatePersister(id));
    FUZZ_CHECK(persister != nullptr, "saved state not found");
    wxSharedPtr<PropertyList> again = persister->DetachPropertyList();
    FUZZ_CHECK(again && again->GetProperties().size() == list->GetProperties().size(),
               "property count");
    for (size_t i = 0; i < list->GetProperties().size(); ++i)
    {
        const StateProperty& a = list->GetProperties()[i];
        const StateProperty& b = again->GetProperties()[i];
        FUZZ_CHECK(a.GetName() == b.GetName() && a.GetTypeName() == b.GetTypeName() &&
                       a.GetValue() == b.GetValue(),
                   std::string(a.GetName().utf8_str()) + "=" + std::string(a.GetValue().utf8_str()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const std::string path = fuzz::TempFolder() + "/bootstrap.xml";
    fuzz::WriteBytes(path, data, size);

    StateSerializer serializer("bootstrap");
    if (!serializer.DoLoadXml(wxString::FromUTF8(path)))
        return 0;
    for (const char* name : {"LastRunStatus", "LastRunState", "NextState"})
        serializer.GetRootAttribute(name);
    for (int id = -1; id <= 9; ++id)
    {
        std::unique_ptr<StatePersister> persister(serializer.GetStatePersister(id));
        if (!persister)
            continue;
        wxSharedPtr<PropertyList> list = persister->DetachPropertyList();
        FUZZ_CHECK(list, "a found state has a list");
        for (const StateProperty& property : list->GetProperties())
            property.GetLong();
        CheckRoundTrip(list, id < 1 ? 1 : id);
    }
    return 0;
}
