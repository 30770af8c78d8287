/*
 * Defines a context's defaulted constructor and destructor out of line.
 */
#include "library/LibraryContext.h"

LibraryContext::LibraryContext() = default;

LibraryContext::~LibraryContext() = default;
