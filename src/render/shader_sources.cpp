/*
 * Assembles the GLSL text for each program slot: a shared prefix defining MAX_BONE, then the
 * slot's #define lines, then the model vertex or fragment source, while the two terrain slots take
 * their own sources instead. The model vertex stage either uses the fixed transform or skins the
 * vertex with four weighted bones, whose weights come from texture coordinate set 2 and whose
 * indices come from set 3. The terrain-normals program writes the packed normal texture that the
 * terrain program later samples. In that texture red and blue hold the normal's x and z, green
 * holds a length, and y is rebuilt from the other two.
 */
#include "render/shader_sources.h"

#include "render/gl_setup.h"

namespace {

// Models: skinning in the vertex stage, then lighting, normal, specular or environment mapping.
const char* const kModelVertex = R"(
uniform int nbones;
uniform vec3 bone_c[MAX_BONE];
uniform vec3 bone_t[MAX_BONE];
uniform mat3 bone_r[MAX_BONE];
varying vec3 normal;
varying vec3 viewer;
#ifdef TANGENT
varying vec3 tangent;
#endif
#ifdef SURFACE
varying vec2 surface;
#endif
#ifdef LIGHTING
varying vec4 diffuse;
varying vec4 ambient;
varying vec3 light;
#endif

void main() {
    if (nbones == 0) {
        gl_Position = ftransform();
        normal = gl_NormalMatrix * gl_Normal;
#ifdef TANGENT
        tangent = gl_NormalMatrix * gl_MultiTexCoord1.xyz;
#endif
        viewer = vec3(gl_ModelViewMatrix * gl_Vertex);
    } else {
        vec3 p = vec3(0.0);
        vec3 n = vec3(0.0);
#ifdef TANGENT
        vec3 t = vec3(0.0);
#endif
        for (int i = 0; i < 4; ++i) {
            float w = gl_MultiTexCoord2[i];
            int b = int(clamp(gl_MultiTexCoord3[i], 0.0, float(MAX_BONE - 1)));
            p += w * (bone_r[b] * (gl_Vertex.xyz - bone_c[b]) + bone_t[b]);
            n += w * (bone_r[b] * gl_Normal);
#ifdef TANGENT
            t += w * (bone_r[b] * gl_MultiTexCoord1.xyz);
#endif
        }
        gl_Position = gl_ModelViewProjectionMatrix * vec4(p, 1.0);
        viewer = vec3(gl_ModelViewMatrix * vec4(p, 1.0));
        normal = normalize(gl_NormalMatrix * n);
#ifdef TANGENT
        tangent = normalize(gl_NormalMatrix * t);
#endif
    }
#ifdef SURFACE
    surface = gl_MultiTexCoord0.xy;
#endif
#ifdef COLOUR
    gl_FrontColor = gl_Color;
#endif
#ifdef LIGHTING
    light = normalize(gl_LightSource[0].position.xyz);
    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient +
              gl_LightModel.ambient * gl_FrontMaterial.ambient;
    ambient.a = min(ambient.a, 1.0);
#endif
}
)";

// The normal map is unpacked from 0..1 to -1..1 and turned into eye space by a frame built from
// the tangent, which is first made perpendicular to the interpolated normal. With ENVIRONMENT the
// view is reflected about the normal, rotated by envmat, and mapped to a texture point around the
// centre 0.5 by its angle from +y. Otherwise the shader computes diffuse and specular light, then
// fog. With a specular map, alpha sets the exponent: alpha 0.5 gives 64.125, and alpha 1 gives
// 128.125, which is at least 127.875, so the material shininess is used instead.
const char* const kModelFragment = R"(
uniform sampler2D tex;
#ifdef NORMAL_MAP
uniform sampler2D nmap;
varying vec3 tangent;
#endif
#ifdef SPECULAR_MAP
uniform sampler2D smap;
#endif
#ifdef ENVIRONMENT
uniform mat3 envmat;
#else
varying vec2 surface;
varying vec4 diffuse;
varying vec4 ambient;
varying vec3 light;
#endif
#if defined(ENVIRONMENT) && defined(NORMAL_MAP)
varying vec2 surface;
#endif
varying vec3 normal;
varying vec3 viewer;

void main() {
    vec3 n = normalize(normal);
#ifdef NORMAL_MAP
    vec3 t = normalize(tangent - n * dot(n, tangent));
    vec3 b = cross(n, t);
    vec3 s = texture2D(nmap, surface).rgb * 2.0 - 1.0;
    n = normalize(mat3(t, b, n) * s);
#endif
#ifdef ENVIRONMENT
    vec3 v = normalize(envmat * reflect(viewer, n));
    vec2 at = normalize(v.xz) * (acos(v.y) * 0.15915494309189535) + 0.5;
    gl_FragColor = texture2D(tex, at) * gl_Color;
#else
    float ndl = dot(n, light);
    float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);
    if (ndl < 0.0) {
        ndl = 0.0;
        rdl = 0.0;
    }
#ifdef SPECULAR_MAP
    vec4 sm = texture2D(smap, surface);
    float exponent = sm.a * 128.0 + 0.125;
    if (exponent >= 127.875) exponent = gl_FrontMaterial.shininess;
    vec3 specular = sm.rgb;
#else
    float exponent = gl_FrontMaterial.shininess;
    vec3 specular = gl_FrontMaterial.specular.rgb;
#endif
    vec4 t0 = texture2D(tex, surface);
    vec4 colour = (ambient + diffuse * ndl) * t0;
    if (rdl > 0.0) colour.rgb += specular * gl_LightSource[0].specular.rgb * pow(rdl, exponent);
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
    colour.rgb = mix(gl_Fog.color.rgb, colour.rgb, f);
    gl_FragColor = vec4(colour.rgb, ambient.a * t0.a);
#endif
}
)";

// The lit terrain: stored normal (length in green) and specular maps.
const char* const kTerrainVertex = R"(
varying vec2 surface;
varying vec3 viewer;
varying vec4 diffuse;
varying vec4 ambient;
varying vec3 light;

void main() {
    gl_Position = ftransform();
    viewer = vec3(gl_ModelViewMatrix * gl_Vertex);
    surface = gl_MultiTexCoord0.xy;
    light = normalize(gl_LightSource[0].position.xyz);
    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient;
    ambient.a = min(ambient.a, 1.0);
}
)";

// The stored normal has y rebuilt as sqrt(1 - x² - z²), clamped at zero. For example, red = blue =
// 0.5 gives x = z = 0 and a normal pointing straight up. Green scales both diffuse and specular
// light. The specular map's red is the strength and its green the exponent (green * 128 + 0.125).
// Unlike the model shader, ambient here leaves out the light model's ambient term.
const char* const kTerrainFragment = R"(
uniform sampler2D tex;
uniform sampler2D nmap;
uniform sampler2D smap;
varying vec2 surface;
varying vec3 viewer;
varying vec4 diffuse;
varying vec4 ambient;
varying vec3 light;

void main() {
    vec4 stored = texture2D(nmap, surface);
    float len = stored.g;
    float x = stored.r * 2.0 - 1.0;
    float z = stored.b * 2.0 - 1.0;
    float y = sqrt(max(1.0 - z * z - x * x, 0.0));
    vec3 n = normalize(gl_NormalMatrix * vec3(x, y, z));
    float ndl = dot(n, light);
    float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);
    if (ndl < 0.0) {
        ndl = 0.0;
        rdl = 0.0;
    }
    vec4 sm = texture2D(smap, surface);
    vec4 t0 = texture2D(tex, surface);
    vec4 colour = (ambient + diffuse * len * ndl) * t0;
    if (rdl > 0.0)
        colour.rgb += sm.r * gl_LightSource[0].specular.rgb * pow(rdl, sm.g * 128.0 + 0.125) * len;
    float depth = gl_FragCoord.z / gl_FragCoord.w;
    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * depth), 0.0, 1.0);
    colour.rgb = mix(gl_Fog.color.rgb, colour.rgb, f);
    gl_FragColor = vec4(colour.rgb, ambient.a * t0.a);
}
)";

// Builds the terrain's stored normal map: a detail normal map turned to follow the screen and
// bent onto the base terrain normal.
const char* const kTerrainNormalsVertex = R"(
varying vec2 surface;
varying vec2 base_at;

void main() {
    gl_Position = ftransform();
    vec4 b = gl_TextureMatrix[1] * gl_Vertex;
    base_at = b.xy / b.w;
    surface = gl_MultiTexCoord0.xy;
}
)";

// The screen-space derivatives of the s coordinate give the direction the texture runs on screen,
// and the detail normal's horizontal part is turned by it. The swizzle xzy moves the detail's blue
// channel into y, so blue is up. The detail normal is then expressed in a frame built on the base
// normal. A horizontal length above 126/128 is scaled down to that value and y is set to zero. The
// output keeps the base's green length and the detail's alpha, in the layout kTerrainFragment
// reads.
const char* const kTerrainNormalsFragment = R"(
uniform sampler2D tex;
uniform sampler2D base;
varying vec2 surface;
varying vec2 base_at;

void main() {
    vec2 d = normalize(vec2(dFdx(surface.s), -dFdy(surface.s)));
    mat2 turn = mat2(d, vec2(-d.y, d.x));
    vec4 detail = texture2D(tex, surface);
    vec3 dn = detail.xzy * 2.0 - 1.0;
    dn.x = -dn.x;
    dn.xz = turn * dn.xz;
    vec4 b = texture2D(base, base_at);
    float bx = b.r * 2.0 - 1.0;
    float bz = b.b * 2.0 - 1.0;
    vec3 up = vec3(bx, sqrt(max(1.0 - bx * bx - bz * bz, 0.0)), bz);
    vec3 across = normalize(cross(vec3(1.0, 0.0, 0.0), up));
    vec3 along = cross(up, across);
    vec3 n = normalize(along * dn.x + up * dn.y + across * dn.z);
    float h = length(n.xz);
    if (h > 126.0 / 128.0) {
        n.xz *= (126.0 / 128.0) / h;
        n.y = 0.0;
    }
    vec3 stored = (n + 1.0) * 0.5;
    gl_FragColor = vec4(stored.r, b.g, stored.b, detail.a);
}
)";

// Comes first in every source, ahead of any feature defines. It sizes the bone uniform arrays and
// clamps each bone index to 0..MAX_BONE-1.
const char* const kHeader = "#define MAX_BONE 32\n";

// Indexed by program slot. Each entry must write every varying that the same index in
// kFragmentFeatures reads. For example, the NORMAL_MAP slots define TANGENT and SURFACE, and the
// ENVIRONMENT slots define COLOUR because that fragment path multiplies by gl_Color.
const char* const kVertexFeatures[kProgramSlots] = {
    "",
    "#define SURFACE\n#define LIGHTING\n",
    "#define COLOUR\n",
    "#define SURFACE\n#define LIGHTING\n#define TANGENT\n",
    "#define SURFACE\n#define COLOUR\n#define TANGENT\n",
    "#define SURFACE\n#define LIGHTING\n#define TANGENT\n",
    "",
    "",
};

const char* const kFragmentFeatures[kProgramSlots] = {
    "",
    "",
    "#define ENVIRONMENT\n",
    "#define NORMAL_MAP\n",
    "#define ENVIRONMENT\n#define NORMAL_MAP\n",
    "#define NORMAL_MAP\n#define SPECULAR_MAP\n",
    "",
    "",
};

}  // namespace

// The terrain slots ignore the feature tables. Every other slot indexes them directly, so slot
// must lie in 0..kProgramSlots-1. The defines go before the model text so that its #ifdef blocks
// see them.
std::string vertex_source(int slot) {
    if (slot == TerrainNormals) return std::string(kHeader) + kTerrainNormalsVertex;
    if (slot == Terrain) return std::string(kHeader) + kTerrainVertex;
    return std::string(kHeader) + kVertexFeatures[slot] + kModelVertex;
}

// Built the same way as vertex_source, from the fragment table and sources, so slot numbers pair
// the two stages.
std::string fragment_source(int slot) {
    if (slot == TerrainNormals) return std::string(kHeader) + kTerrainNormalsFragment;
    if (slot == Terrain) return std::string(kHeader) + kTerrainFragment;
    return std::string(kHeader) + kFragmentFeatures[slot] + kModelFragment;
}
