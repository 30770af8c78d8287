/*
 * Gives the base wrapper its tree type and does nothing more.
 */
#include "shell/PersistentRootProperties.h"

PersistentRootProperties::PersistentRootProperties()
    : ValueTreeWrapper (Ids::treeType)
{
}
