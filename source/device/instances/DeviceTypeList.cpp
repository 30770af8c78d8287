/*
 * Hands the base wrapper the tree type it works with.
 */
#include "device/instances/DeviceTypeList.h"

DeviceTypeList::DeviceTypeList()
    : ValueTreeWrapper (Ids::treeType)
{
}
