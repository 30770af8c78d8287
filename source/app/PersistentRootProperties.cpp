/*
 * Names the tree type that the base wrapper works with.
 */
#include "app/PersistentRootProperties.h"

PersistentRootProperties::PersistentRootProperties()
    : ValueTreeWrapper (Ids::treeType)
{
}
