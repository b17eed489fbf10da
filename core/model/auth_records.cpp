// The records and their field declarations are all in the header; this unit makes sure
// it stands on its own.
#include "core/model/auth_records.hpp"
