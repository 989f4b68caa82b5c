# Writes the four GLSL files into one C++ source as the process-wide strings, each built from its text
# literal and that literal's length, in the order the library initialises them.
foreach(pair "kChannelFragmentSource;channel.frag" "kBlurXFragmentSource;blur_x.frag"
             "kBlurYFragmentSource;blur_y.frag" "kVertexShaderSource;vertex.vert")
    list(GET pair 0 name)
    list(GET pair 1 file)
    file(READ ${GLSL_DIR}/${file} text)
    string(LENGTH "${text}" length)
    string(APPEND body "const std::string ${name}(R\"GLSL(${text})GLSL\", ${length});\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from opengl/GLSL_files at build time; edit those files instead.\n#include \"opengl/shader_sources.h\"\n\nnamespace AESDK_OpenGL {\n\n${body}\n} // namespace AESDK_OpenGL\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
