/*
 * Finds the program's loadable modules on disk and looks up symbols in them. loadModuleSymbol
 * walks the list from moduleDirectories until it meets a readable file, opens it, and keeps the
 * handle in a table shared by all callers under one mutex. Later requests for the same module skip
 * the search and go straight to the symbol.
 */
#include "imaging/modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

namespace imaging {

std::vector<std::string> moduleDirectories()
{
    std::vector<std::string> dirs;
    if (const char *env = std::getenv("LUMENO_MODULE_DIR"); env && *env)
        dirs.emplace_back(env);
    std::error_code ec;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
    dirs.push_back(program + "/" LUMENO_MODULE_RELATIVE_DIR);
    dirs.emplace_back(LUMENO_BUILD_MODULE_DIR);
    return dirs;
}

void *loadModuleSymbol(const std::string &module, const char *symbol, std::string *why)
{
    static std::mutex mutex;
    static std::map<std::string, void *> handles;
    std::lock_guard lock(mutex);
    const std::string file = "lumeno-" + module + ".so";
    void *handle = nullptr;
    if (const auto it = handles.find(module); it != handles.end()) {
        handle = it->second;
    } else {
        for (const std::string &dir : moduleDirectories()) {
            const std::string path = dir + "/" + file;
            if (::access(path.c_str(), R_OK) != 0)
                continue;
            handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            // A file that is readable but fails to load ends the search: later directories are not
            // tried, and since no handle is stored, the next request starts over.
            if (!handle) {
                const char *e = ::dlerror();
                *why = e ? e : path + " cannot be loaded";
                return nullptr;
            }
            break;
        }
        if (!handle) {
            *why = file + " is not installed";
            return nullptr;
        }
        handles[module] = handle;
    }
    void *fn = ::dlsym(handle, symbol);
    if (!fn)
        *why = file + " is not a module of this program";
    return fn;
}

} // namespace imaging
