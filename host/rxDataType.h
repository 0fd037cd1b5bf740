// A kind of result value a subcase offers, with its attributes (the pools it is given for).
#pragma once

#include <string>
#include <vector>

#include "rxApi.h"
#include "rxDataSet.h"

class RX_API rxDataType {
public:
    // Where values of the type live on the model.
    enum Binding : int {
        BindingNode = 0,
        BindingElement = 1,
        BindingCorner = 2,
        BindingPart = 3,
        BindingSystem = 4,
        BindingGlobal = 5,
        BindingEntity = 6,
    };

    struct Attribute {
        std::string name;
        rxDataSet::Format format;
        int components;
        bool complex;
    };

    rxDataType(const char* name, Binding binding, int layer);

    void AddAttribute(const char* name, rxDataSet::Format format, int components, bool complex);

    const std::string& GetName() const { return name; }
    Binding GetBinding() const { return binding; }
    int GetLayer() const { return layer; }
    const std::vector<Attribute>& GetAttributes() const { return attributes; }

private:
    std::string name;
    Binding binding;
    int layer;
    std::vector<Attribute> attributes;
};
