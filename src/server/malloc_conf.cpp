// The program runs on jemalloc (linked in, see CMakeLists.txt). With glibc's
// allocator every thread of the blocking pool kept its own arena of freed
// memory, and a few large uploads and listings left gigabytes resident. Here
// freed pages go back to the system within a second, from jemalloc's own
// background thread, so a burst of large requests does not stay resident.
// MALLOC_CONF in the environment still adds to or overrides this.
extern "C" {
const char* malloc_conf = "background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0,narenas:4";
}
