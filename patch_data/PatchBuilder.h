// Builds patches in code: the virtual G2's default content, fuzz seeds, benchmarks and tests.
// Items are added to an initialised patch, each list's owner and parent pointers set, the
// parameter sets filled for every variation, parameter names packed as the G2 stores them; Done
// then sets every count that announces a list to that list's length, walking the field
// descriptions, so no caller counts by hand.
//
//   TPatch patch;
//   TPatchBuilder build(patch);
//   TModule& osc = build.AddModule(0);
//   osc.Value1 = 97;
//   build.AddParameters(0, 1, 6, [](int variation, int param) { return variation + param; });
//   build.Done();
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "G2_File.h"

class TPatchBuilder {
 public:
  // Initialises patch: what was in it goes.
  explicit TPatchBuilder(TPatch& patch);

  // Appended to location's list (0 voice, 1 FX); the caller sets the fields.
  TModule& AddModule(int location);
  TCable& AddCable(int location);
  TModuleName& AddModuleName(int location, uint8_t module, std::string name);
  // count parameters of module, for each of the nine variations the location holds:
  // value(variation, parameter).
  TParamSet& AddParameters(int location, uint8_t module, int count,
                           const std::function<uint8_t(int, int)>& value);
  // The parameter names of module; AddParamName fills them.
  TParamNamesModule& AddParamNames(int location, uint8_t module);
  // One parameter's name, in as many pieces of up to seven characters as given.
  TParamNamesParam& AddParamName(TParamNamesModule& module, uint8_t param,
                                 std::initializer_list<const char*> pieces);
  TMorphParameter& AddMorph(int variation);
  TKnob& AddKnob();
  TController& AddController();

  // Every announcing count set to its list's length (the parameter sets' SetCount, the
  // settings' and the morph section's VariationCount and the parameter-name modules' ByteCount
  // among them).
  TPatch& Done();

  // Seven characters packed as the G2 stores a parameter name: three, three and one.
  static std::unique_ptr<TParamName> PackedName(const char* text);

 private:
  TPatch& Patch;
};
