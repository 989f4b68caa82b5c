

#version 330

// One axis of the separable Gaussian blur (the axis of the tap offsets). Texel layout: r alpha, g red,
// b green, a blue. Only the two colours that the channel pass moved are blurred; alpha and the third
// colour pass through.

in vec2 out_uvs;

out vec4 FragColour;

uniform sampler2D videoTexture;
uniform float radius;
uniform int steps;
uniform vec2 res;
uniform int mode;

// Gaussian with sigma squared 0.5 over the normalised tap position: 1 at the centre, e^-1 at the ends.
float getWeight(float x)
{
    return exp(-0.5 * x * x / 0.5);
}

void main()
{
    vec4 total = vec4(0.0);
    float totalWeight = 0.0;
    for (int i = -steps; i <= steps; ++i) {
        vec2 offset = vec2(0.0, float(i) * (radius / res.y / float(steps)));
        float weight = getWeight(float(i) / float(steps));
        total += weight * texture(videoTexture, out_uvs + offset);
        totalWeight += weight;
    }
    vec4 blurred = total / totalWeight;
    vec4 raw = texture(videoTexture, out_uvs);

    if (mode == 1) {
        FragColour = vec4(raw.r, blurred.g, raw.b, blurred.a);
    } else if (mode == 2) {
        FragColour = vec4(raw.r, blurred.g, blurred.b, raw.a);
    } else {
        FragColour = vec4(raw.r, raw.g, blurred.b, blurred.a);
    }
}
