// resgen: reads the string tables, fonts and images of a bundle's resource folder and writes
// the accessor object with one descriptor per key.
//
//   talvora-resgen --bundle ROOT --folder NAME --namespace NS --include-dir DIR --out FOLDER
//                  [--drawable-density PX_PER_DP] [--standalone KEY ...]
// --drawable-density: what the pictures in drawable are made for, when density-qualified
// folders beside it hold the same pictures at other densities.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/resgen/bundle.hpp"
#include "tools/resgen/cpp_emitter.hpp"

namespace resgen = talvora::tools::resgen;

namespace {

// Leaves an unchanged file alone, so that its dependants do not rebuild.
void writeIfChanged(const std::filesystem::path& path, const std::string& content) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream old;
      old << in.rdbuf();
      if (old.str() == content) return;
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw resgen::GeneratorError(path.string() + ": cannot write");
}

int usage() {
  std::cerr << "usage: talvora-resgen --bundle ROOT --folder NAME --namespace NS --include-dir DIR --out FOLDER\n"
               "                      [--drawable-density PX_PER_DP] [--standalone KEY ...]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  resgen::EmitOptions options;
  std::string root, folder, out, drawableDensity;
  bool inStandalone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& into) {
      inStandalone = false;
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--bundle")
      ok = value(root);
    else if (arg == "--folder")
      ok = value(folder);
    else if (arg == "--namespace")
      ok = value(options.cppNamespace);
    else if (arg == "--include-dir")
      ok = value(options.includeDir);
    else if (arg == "--out")
      ok = value(out);
    else if (arg == "--drawable-density")
      ok = value(drawableDensity);
    else if (arg == "--standalone")
      inStandalone = true;
    else if (inStandalone && arg.rfind("--", 0) != 0)
      options.standalone.push_back(arg);
    else
      ok = false;
    if (!ok) return usage();
  }
  if (root.empty() || folder.empty() || options.cppNamespace.empty() || options.includeDir.empty() || out.empty())
    return usage();
  std::optional<float> density;
  if (!drawableDensity.empty()) {
    char* end = nullptr;
    density = std::strtof(drawableDensity.c_str(), &end);
    if (*end || !(*density > 0)) return usage();
  }
  try {
    const resgen::Bundle bundle = resgen::readBundle(root, folder, density);
    const resgen::EmittedFiles files = resgen::emit(bundle, options);
    std::filesystem::create_directories(out);
    writeIfChanged(std::filesystem::path(out) / options.headerName, files.header);
    writeIfChanged(std::filesystem::path(out) / "res.cpp", files.source);
  } catch (const std::exception& e) {
    std::cerr << "talvora-resgen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
