/*
 * Keeps one map from state id to creator, filled by the creators' constructors; it does not own
 * them, so each must outlive the last BootstrapStateFactory call.
 */
#include "engine/StateFactory.h"

#include "engine/BootstrapStateBase.h"

StateCreator::StateCreator(int stateId)
{
    GetCreatorsHashMap()[stateId] = this;
}

StateCreator::~StateCreator()
{
}

CreatorsHashMap& GetCreatorsHashMap()
{
    static CreatorsHashMap creators(100);
    return creators;
}

BootstrapStateBase* BootstrapStateFactory(int id)
{
    CreatorsHashMap& creators = GetCreatorsHashMap();
    CreatorsHashMap::iterator it = creators.find(id);
    if (it == creators.end() || !it->second)
        return nullptr;
    return it->second->Create();
}
