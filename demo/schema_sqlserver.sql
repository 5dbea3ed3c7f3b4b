-- The POS's two tables on SQL Server, with the POS's own column types.
CREATE TABLE Entities (Id int IDENTITY PRIMARY KEY, Name nvarchar(255) NULL, CustomData nvarchar(max) NULL);
CREATE TABLE Tasks (Id int IDENTITY PRIMARY KEY, Name nvarchar(255) NULL, CustomData nvarchar(max) NULL, State nvarchar(255) NULL, StateLog nvarchar(255) NULL, StartDate datetime NULL);
