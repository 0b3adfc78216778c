# cmake -DQUORVEL_CMAKE_DIR=<dir> -DPATCH=<file> -DDIRECTORY=<dir> -DSOURCE=<dir> -P ApplyPatchExactly.cmake
#
# What the configure does with one of the framework's patches, on its own: fails as the
# configure would.
list(APPEND CMAKE_MODULE_PATH "${QUORVEL_CMAKE_DIR}")
include(QuorvelJucePatches)
quorvel_apply_patch_exactly("${PATCH}" "${DIRECTORY}" "${SOURCE}")
