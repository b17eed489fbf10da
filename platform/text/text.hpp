#pragma once
// Text helpers shared by every layer: UTF-8 strings measured, cut and compared in
// UTF-16 code units, white space sets with trim/blank tests, case mapping, number
// formatting and parsing, base64 and random UUIDs.

#include "platform/text/base64.hpp"
#include "platform/text/case.hpp"
#include "platform/text/code_point_set.hpp"
#include "platform/text/number_convert.hpp"
#include "platform/text/number_format.hpp"
#include "platform/text/utf16.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/uuid.hpp"
#include "platform/text/whitespace.hpp"
