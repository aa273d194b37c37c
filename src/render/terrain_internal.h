#pragma once
// Shared between the terrain renderer's mesh and painting halves.
int terrain_node_count(int k);
