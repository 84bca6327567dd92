# The tree-sitter runtime and the three grammars come pinned from package-lock.json into
# node_modules/; they are compiled here and linked statically into veltra_core.
set(VELTRA_NODE_MODULES ${PROJECT_SOURCE_DIR}/node_modules)
set(TREE_SITTER_RUNTIME ${VELTRA_NODE_MODULES}/tree-sitter/vendor/tree-sitter/lib)

if(NOT EXISTS ${TREE_SITTER_RUNTIME}/src/lib.c)
  find_program(NPM_PROGRAM npm REQUIRED)
  message(STATUS "Installing the pinned tree-sitter packages (npm ci)")
  execute_process(COMMAND ${NPM_PROGRAM} ci --ignore-scripts --legacy-peer-deps
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE npm_result)
  if(NOT npm_result EQUAL 0 OR NOT EXISTS ${TREE_SITTER_RUNTIME}/src/lib.c)
    message(FATAL_ERROR "npm ci failed: the tree-sitter packages are missing")
  endif()
endif()

add_library(veltra_tree_sitter STATIC
  ${TREE_SITTER_RUNTIME}/src/lib.c
  ${VELTRA_NODE_MODULES}/tree-sitter-python/src/parser.c
  ${VELTRA_NODE_MODULES}/tree-sitter-python/src/scanner.c
  # tree-sitter-typescript carries an older nested tree-sitter-javascript; the top-level one is ours.
  ${VELTRA_NODE_MODULES}/tree-sitter-javascript/src/parser.c
  ${VELTRA_NODE_MODULES}/tree-sitter-javascript/src/scanner.c
  ${VELTRA_NODE_MODULES}/tree-sitter-typescript/typescript/src/parser.c
  ${VELTRA_NODE_MODULES}/tree-sitter-typescript/typescript/src/scanner.c)
set_target_properties(veltra_tree_sitter PROPERTIES C_STANDARD 11 C_VISIBILITY_PRESET hidden)
target_include_directories(veltra_tree_sitter PUBLIC ${TREE_SITTER_RUNTIME}/include
                                              PRIVATE ${TREE_SITTER_RUNTIME}/src)
target_compile_options(veltra_tree_sitter PRIVATE -w)
target_compile_definitions(veltra_tree_sitter PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
# The TypeScript scanner includes a header shared by both dialects, which expects the dialect's src/.
set_source_files_properties(${VELTRA_NODE_MODULES}/tree-sitter-typescript/typescript/src/scanner.c
                            PROPERTIES INCLUDE_DIRECTORIES ${VELTRA_NODE_MODULES}/tree-sitter-typescript/typescript/src)
