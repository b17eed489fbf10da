// The records and their field declarations are all in the header; this unit makes sure
// it stands on its own.
#include "core/model/catalogue_records.hpp"
