// The plug-in's objects come from the driver's static parts (see CMakeLists.txt);
// this unit only gives the shared object a source of its own.
