// Libraries that keep process-wide caches and registries for the life of the process (font
// sets and maps, GStreamer's plug-in registry and element types, GLib's type system and bus
// connections, the display library and the X connection); the sanitizer build's leak checker
// would report them at exit.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libfreetype.so\n"
         "leak:libcairo.so\n"
         "leak:libgstreamer-1.0.so\n"
         "leak:libgstbase-1.0.so\n"
         "leak:libgstapp-1.0.so\n"
         "leak:libgstvideo-1.0.so\n"
         "leak:libgstaudio-1.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libSDL2-2.0.so\n"
         "leak:libX11.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgmodule-2.0.so\n"
         "leak:libdbus-1.so\n";
}
