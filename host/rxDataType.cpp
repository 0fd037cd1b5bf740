// Data types and their attributes.
#include "rxDataType.h"

// Keeps the description given at construction and appends attributes in call order, without
// checking for duplicates; null names become empty strings.
rxDataType::rxDataType(const char* typeName, Binding typeBinding, int typeLayer)
    : name(typeName != nullptr ? typeName : ""), binding(typeBinding), layer(typeLayer) {}

void rxDataType::AddAttribute(const char* attributeName, rxDataSet::Format format, int components, bool complex) {
    attributes.push_back(Attribute{attributeName != nullptr ? attributeName : "", format, components, complex});
}
