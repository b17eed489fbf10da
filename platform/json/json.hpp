#pragma once
// The app's JSON layer: a tree that keeps literal text and member order, a strict
// parser, a compact deterministic writer, and record codecs declared once per record
// that implement the app's one set of JSON rules.

#include "platform/json/json_codec.hpp"
#include "platform/json/json_element.hpp"
#include "platform/json/json_error.hpp"
#include "platform/json/json_fields.hpp"
#include "platform/json/json_parser.hpp"
#include "platform/json/json_writer.hpp"
