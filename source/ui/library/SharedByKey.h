#pragma once

#include <map>
#include <memory>

/**
    One object per key, shared by everyone who asks for that key: the first request makes it, later
    ones get the same object while anybody still holds it, and it goes with its last holder (so it
    neither outlives its users nor dies before any of them). The tiles keep their look-and-feels
    here: a page of thousands of tiles makes one of each kind rather than one per tile, and a
    rebuild that deletes all tiles makes it once again. Message thread only.
*/
template <typename Object, typename Key>
class SharedByKey
{
public:
    /** The object held for the key, or a new one from make() (which returns a shared_ptr). */
    template <typename Make>
    std::shared_ptr<Object> get (const Key& key, Make&& make)
    {
        auto& slot = objects[key];
        auto object = slot.lock();

        if (object == nullptr)
        {
            object = make();
            slot = object;
        }

        return object;
    }

private:
    std::map<Key, std::weak_ptr<Object>> objects;
};
