/*
 * Supplies the singleton's storage and accessors, and unhooks the instance on deletion.
 */
#include "app/FirebaseManager.h"

JUCE_IMPLEMENT_SINGLETON (FirebaseManager)

FirebaseManager::~FirebaseManager()
{
    clearSingletonInstance();
}
