// The renderer's input (render_source.h): the file opened, a directory refused, libsndfile's messages
// turned into one line.
#include "render_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool render_source_open(RenderSource *source, const char *path, RenderError *error)
{
    const bool from_stdin = std::strcmp(path, "-") == 0;
    source->name = from_stdin ? "(standard input)" : path;
    source->file = nullptr;
    source->fd = from_stdin ? STDIN_FILENO : open(path, O_RDONLY);
    if (source->fd < 0)
        return render_fail(error, source->name, "%s", std::strerror(errno));
    struct stat st;
    if (fstat(source->fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        render_source_close(source);
        return render_fail(error, source->name, "%s", std::strerror(EISDIR));
    }
    SF_INFO info = {};
    source->file = sf_open_fd(source->fd, SFM_READ, &info, SF_FALSE);
    if (source->file == nullptr) {
        char message[RENDER_REASON_BYTES - 48];
        render_sndfile_message(sf_strerror(nullptr), message, sizeof message);
        render_source_close(source);
        return render_fail(error, source->name, "not a sound file that can be read (%s)", message);
    }
    if (!render_input_open(&source->input, source->file, &info, source->name, error)) {
        render_source_close(source);
        return false;
    }
    return true;
}

void render_source_close(RenderSource *source)
{
    if (source->file != nullptr) {
        render_input_close(&source->input);
        sf_close(source->file);
    }
    source->file = nullptr;
    if (source->fd > STDIN_FILENO)
        close(source->fd);
    source->fd = -1;
}
