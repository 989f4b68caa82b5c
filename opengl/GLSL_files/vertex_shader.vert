

#version 330

// Shared by all three passes: places the full-frame quad and hands its texture coordinate on.

layout(location = 0) in vec3 geoPos;
layout(location = 1) in vec2 geoUVs;

uniform mat4 xform;

out vec2 out_uvs;

void main()
{
    // Row vector on the left: the host side uploads its column-vector matrix with the transpose flag,
    // so this applies that matrix to the corner.
    gl_Position = vec4(geoPos, 1.0) * xform;
    out_uvs = geoUVs;
}
