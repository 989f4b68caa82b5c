

#version 330

// Channel pass. Texel layout: r alpha, g red, b green, a blue. Two colours are sampled at moved
// coordinates (plus and minus), the third where the fragment lies; each colour is weighted by the alpha
// found where it was sampled, and the result is opaque.

in vec2 out_uvs;

out vec4 FragColour;

uniform sampler2D videoTexture;
uniform float aspectF;
uniform float offsetRot;
uniform float offsetScale;
uniform vec2 offsetPos;
uniform int mode;
uniform float multiplier16bit;

// Turns about the centre in square pixels, scales about the centre, then offsets.
vec2 modifyCoords(float posX, float posY, float rot, float scale)
{
    vec2 coords = out_uvs - vec2(0.5);
    coords.x = coords.x / aspectF;
    float c = cos(rot);
    float s = sin(rot);
    // Columns (c, s) and (-s, c); the row vector on the left gives (x c + y s, -x s + y c).
    coords = coords * mat2(c, s, -s, c);
    coords.x = coords.x * aspectF;
    coords = coords + vec2(0.5);
    coords = scale * (coords - vec2(0.5)) + vec2(0.5);
    return coords + vec2(posX, posY);
}

void main()
{
    // A scale of 0 has no reciprocal; collapse the minus coordinates to the centre as the plus ones do
    // rather than sample at an undefined place.
    float minusScale = (offsetScale == 0.0) ? 0.0 : 1.0 / offsetScale;
    vec2 plusCoords = modifyCoords(offsetPos.x, offsetPos.y, offsetRot, offsetScale);
    vec2 minusCoords = modifyCoords(-offsetPos.x, -offsetPos.y, -offsetRot, minusScale);

    vec2 redCoords;
    vec2 greenCoords;
    vec2 blueCoords;
    if (mode == 1) {
        redCoords = plusCoords;
        greenCoords = out_uvs;
        blueCoords = minusCoords;
    } else if (mode == 2) {
        redCoords = plusCoords;
        greenCoords = minusCoords;
        blueCoords = out_uvs;
    } else {
        redCoords = out_uvs;
        greenCoords = minusCoords;
        blueCoords = plusCoords;
    }

    vec4 redSample = texture(videoTexture, redCoords);
    vec4 greenSample = texture(videoTexture, greenCoords);
    vec4 blueSample = texture(videoTexture, blueCoords);

    vec4 colour = vec4(1.0 / multiplier16bit, redSample.g * redSample.r, greenSample.b * greenSample.r,
                       blueSample.a * blueSample.r);
    colour.gba *= multiplier16bit;
    FragColour = colour;
}
