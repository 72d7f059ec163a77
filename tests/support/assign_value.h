// AssignVariantToField: an engine value stored into a field of a table
// component as INSERT and UPDATE store theirs, for the tests that fill
// fields in the engine's own form (code-page text, stored dates, raw
// bytes), never through the field's UTF-8 text face, whose round trip
// would alter text that is not valid in either encoding.
#pragma once

namespace platform {
class Field;
}

namespace roz {
class TABSVariant;
}

namespace roz::testing {

// nil raises 30359 "Value is Null"; a NULL value clears the field.
void AssignVariantToField(const TABSVariant* value, platform::Field& field);

}  // namespace roz::testing
