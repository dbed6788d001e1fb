#pragma once
// Parts of the program loaded when they are first needed, so that what never
// needs them never loads their libraries: the format modules (see
// codecs/format_modules.h) and lumeno-page's renderer.
//
// Module NAME is the shared object lumeno-NAME.so, looked for in
// $LUMENO_MODULE_DIR, then in the install's module directory beside the
// program (../lib/<arch>/lumeno from the bin directory), then in the build
// tree's modules/ directory. A module stays loaded for the life of the program.
#include <string>
#include <vector>

namespace imaging {

// The directories looked in, in that order. Helper programs that belong
// with the modules (lumeno-ocr) are found there too.
std::vector<std::string> moduleDirectories();

// The address of `symbol` in module `module`; null with `why` set (not
// installed, cannot be loaded, not a module of this program).
void *loadModuleSymbol(const std::string &module, const char *symbol, std::string *why);

} // namespace imaging
