// A shared object with nothing in it but one export, which the module-name
// tests load copies of under the file names they compare.
extern "C" __attribute__((visibility("default"))) int VnfNameProbe() { return 1; }
