-- The POS's two tables on SQLite, as the demo, the tests and the benchmark make them.
CREATE TABLE Entities (Id INTEGER PRIMARY KEY, Name TEXT, CustomData TEXT);
CREATE TABLE Tasks (Id INTEGER PRIMARY KEY, Name TEXT, CustomData TEXT, State TEXT, StateLog TEXT, StartDate DATETIME);
