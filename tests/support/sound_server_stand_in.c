/* A stand-in for a desktop's sound-server client library (libpulse.so.0), for the tests that
 * run a program under a file-size limit with this folder first on LD_LIBRARY_PATH. The audio
 * library loads such a client when it looks for sound devices and resolves every function
 * below. Like the real client, creating a context first sizes the client's 64 MiB shared
 * memory pool, which a file-size limit below that refuses (SIGXFSZ, or EFBIG when the signal
 * is ignored); there is no server behind it, so the context is never made. Each step says
 * what it did on standard error, for the tests to read. */
#define _GNU_SOURCE
#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static char mainLoop, mainLoopApi;

void* pa_threaded_mainloop_new(void) {
    fputs("sound server stand-in: started\n", stderr);
    return &mainLoop;
}
int pa_threaded_mainloop_start(void* loop) { return loop == &mainLoop ? 0 : -1; }
void* pa_threaded_mainloop_get_api(void* loop) { return loop == &mainLoop ? &mainLoopApi : NULL; }
const char* pa_strerror(int error) { return error == 0 ? "OK" : "no sound server"; }

void* pa_context_new(void* api, const char* name) {
    (void)api;
    (void)name;
    const int pool = memfd_create("sound-server-pool", MFD_CLOEXEC);
    if (pool >= 0) {
        if (ftruncate(pool, 64 << 20) == 0)
            fputs("sound server stand-in: shared memory pool made\n", stderr);
        else
            fprintf(stderr, "sound server stand-in: shared memory pool refused: %s\n", strerror(errno));
        close(pool);
    }
    return NULL;
}

/* Everything else the audio library resolves; never reached without a context. */
#define STAND_IN(name) \
    void* name(void) { return NULL; }
STAND_IN(pa_channel_map_equal)
STAND_IN(pa_channel_map_init_auto)
STAND_IN(pa_channel_map_parse)
STAND_IN(pa_channel_map_snprint)
STAND_IN(pa_channel_map_superset)
STAND_IN(pa_context_connect)
STAND_IN(pa_context_disconnect)
STAND_IN(pa_context_errno)
STAND_IN(pa_context_get_server_info)
STAND_IN(pa_context_get_sink_info_by_name)
STAND_IN(pa_context_get_sink_info_list)
STAND_IN(pa_context_get_source_info_by_name)
STAND_IN(pa_context_get_source_info_list)
STAND_IN(pa_context_get_state)
STAND_IN(pa_context_set_state_callback)
STAND_IN(pa_context_unref)
STAND_IN(pa_frame_size)
STAND_IN(pa_get_binary_name)
STAND_IN(pa_operation_get_state)
STAND_IN(pa_operation_unref)
STAND_IN(pa_path_get_filename)
STAND_IN(pa_proplist_free)
STAND_IN(pa_proplist_new)
STAND_IN(pa_proplist_set)
STAND_IN(pa_sample_spec_valid)
STAND_IN(pa_stream_begin_write)
STAND_IN(pa_stream_connect_playback)
STAND_IN(pa_stream_connect_record)
STAND_IN(pa_stream_cork)
STAND_IN(pa_stream_disconnect)
STAND_IN(pa_stream_drop)
STAND_IN(pa_stream_get_buffer_attr)
STAND_IN(pa_stream_get_device_name)
STAND_IN(pa_stream_get_latency)
STAND_IN(pa_stream_get_sample_spec)
STAND_IN(pa_stream_get_state)
STAND_IN(pa_stream_get_time)
STAND_IN(pa_stream_is_corked)
STAND_IN(pa_stream_is_suspended)
STAND_IN(pa_stream_new_with_proplist)
STAND_IN(pa_stream_peek)
STAND_IN(pa_stream_readable_size)
STAND_IN(pa_stream_set_buffer_attr)
STAND_IN(pa_stream_set_buffer_attr_callback)
STAND_IN(pa_stream_set_moved_callback)
STAND_IN(pa_stream_set_read_callback)
STAND_IN(pa_stream_set_state_callback)
STAND_IN(pa_stream_set_underflow_callback)
STAND_IN(pa_stream_set_write_callback)
STAND_IN(pa_stream_unref)
STAND_IN(pa_stream_writable_size)
STAND_IN(pa_stream_write)
STAND_IN(pa_threaded_mainloop_accept)
STAND_IN(pa_threaded_mainloop_free)
STAND_IN(pa_threaded_mainloop_in_thread)
STAND_IN(pa_threaded_mainloop_lock)
STAND_IN(pa_threaded_mainloop_signal)
STAND_IN(pa_threaded_mainloop_stop)
STAND_IN(pa_threaded_mainloop_unlock)
STAND_IN(pa_threaded_mainloop_wait)
STAND_IN(pa_xfree)
STAND_IN(pa_xmalloc)
