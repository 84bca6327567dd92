"""The names the engine gives node labels and edge types, in the engine's own order. An edge type has
two spellings: its store name ("CALLS"), which filters and exports use, and its display name ("Calls"),
which the engine's edge records carry."""

NODE_LABELS = ("Project", "Folder", "File", "Function", "Method", "Class", "Interface", "Struct", "Enum",
               "Variable", "Route", "Test")
EDGE_TYPES = ("CONTAINS_FILE", "CONTAINS_FOLDER", "CALLS", "CALLED_BY", "USES", "USED_BY", "IMPORTS", "TYPE_REF",
              "TESTS", "TESTS_FILE", "CO_CHANGED", "SIMILAR_TO", "HANDLES", "CONFIGURES", "DATA_FLOWS")
EDGE_DISPLAY_NAMES = ("ContainsFile", "ContainsFolder", "Calls", "CalledBy", "Uses", "UsedBy", "Imports", "TypeRef",
                      "Tests", "TestsFile", "CoChanged", "SimilarTo", "Handles", "Configures", "DataFlows")
