# Writes the four GLSL files into one C++ source as the process-wide strings, in the order the library
# initialises them. Each string is made from its text literal and that literal's own length as the
# compiler sees it (sizeof - 1), so a byte count that differs from the compiler's reading of the text (a
# carriage return, for one) can never make the string read past the literal's end.
set(delimiter "GLSL")
foreach(pair "kChannelFragmentSource;fragment_shader.frag" "kBlurXFragmentSource;blur_x.frag"
             "kBlurYFragmentSource;blur_y.frag" "kVertexShaderSource;vertex_shader.vert")
    list(GET pair 0 name)
    list(GET pair 1 file)
    file(READ ${GLSL_DIR}/${file} text)
    string(FIND "${text}" ")${delimiter}\"" clash)
    if(NOT clash EQUAL -1)
        message(FATAL_ERROR "${file} contains the raw-string delimiter )${delimiter}\"; it cannot be embedded")
    endif()
    string(APPEND body "static const char ${name}Text[] = R\"${delimiter}(${text})${delimiter}\";\n")
    string(APPEND body "const std::string ${name}(${name}Text, sizeof(${name}Text) - 1);\n\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from opengl/GLSL_files at build time; edit those files instead.\n#include \"opengl/shader_sources.h\"\n\nnamespace TarnvellGL {\n\n${body}} // namespace TarnvellGL\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
