#pragma once

#include <wx/hashmap.h>

class BootstrapStateBase;

// Registers itself under its state id when constructed; a later registration under
// the same id replaces the earlier one. Step files hold one static instance each.
class StateCreator
{
public:
    explicit StateCreator(int stateId);
    virtual ~StateCreator();
    virtual BootstrapStateBase* Create() = 0;
};

template <typename Step>
class StateCreatorImpl : public StateCreator
{
public:
    explicit StateCreatorImpl(int stateId) : StateCreator(stateId) {}
    BootstrapStateBase* Create() override { return new Step(); }
};

WX_DECLARE_HASH_MAP(int, StateCreator*, wxIntegerHash, wxIntegerEqual, CreatorsHashMap);

// Created on first use, so it exists whatever the order of static constructors.
CreatorsHashMap& GetCreatorsHashMap();

// A new step for the id, or null when none is registered.
BootstrapStateBase* BootstrapStateFactory(int id);
